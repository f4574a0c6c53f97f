// SPDX-License-Identifier: GPL-3.0-or-later
// Model of the L3G4200D on the far side of the SPI bus: a register file that
// decodes the command byte and serves samples from the scenario.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>

#include "boardsim/scenario.h"

namespace boardsim {

class L3G4200DModel {
public:
    // The register map as the datasheet orders it, named as gyro_rate's
    // driver names it (L3G4200D.h). The two are kept apart on purpose: the
    // model is the oracle the driver is tested against, so a wrong address
    // or field in either shows as a wrong answer, not one mistake shared.
    static constexpr uint8_t WHO_AM_I = 0x0F;
    static constexpr uint8_t CTRL_REG1 = 0x20;
    static constexpr uint8_t CTRL_REG4 = 0x23;
    static constexpr uint8_t REFERENCE = 0x25;
    static constexpr uint8_t OUT_X_L = 0x28;
    static constexpr uint8_t OUT_Z_H = 0x2D;
    static constexpr uint8_t FIFO_CTRL_REG = 0x2E;
    static constexpr uint8_t INT1_CFG = 0x30;
    static constexpr uint8_t INT1_TSH_XH = 0x32;
    static constexpr uint8_t INT1_DURATION = 0x38;

    static constexpr uint8_t WHO_AM_I_VALUE = 0xD3;
    static constexpr uint8_t CTRL_REG1_PD = 0x08;       // 0: powered down
    static constexpr uint8_t CTRL_REG1_DEFAULT = 0x07;  // powered down, all axes enabled
    static constexpr uint8_t CTRL_REG4_BLE = 0x40;      // 1: high byte at the lower address
    static constexpr uint8_t CTRL_REG4_FS_MASK = 0x30;  // full scale: 250, 500, 2000, 2000 dps
    static constexpr uint8_t CTRL_REG4_FS_SHIFT = 4;

    // The command byte that starts every transaction.
    static constexpr uint8_t SPI_READ = 0x80;
    static constexpr uint8_t SPI_AUTO_INCREMENT = 0x40;
    static constexpr uint8_t SPI_ADDRESS_MASK = 0x3F;
    // Every address the command byte can give.
    static constexpr size_t REGISTERS = SPI_ADDRESS_MASK + 1;

    explicit L3G4200DModel(const GyroScenario& scenario);

    // Chip-select frame: select on the falling edge starts a new command,
    // then one exchange per byte. exchange() returns nothing while the chip
    // leaves its data-out line undriven (the command byte, a write).
    void select();
    std::optional<uint8_t> exchange(uint8_t mosi);

    // Test hooks: the register file as the chip holds it.
    uint8_t peek(uint8_t reg) const { return regs_.at(reg); }
    void poke(uint8_t reg, uint8_t value) { regs_.at(reg) = value; }
    // Raw counts the next transaction that reads the output registers gets.
    void set_sample(const std::array<int16_t, 3>& counts);
    // The steady rate about each axis, in degrees per second, that samples
    // are made from (with the scenario's noise) when it gives no raw samples.
    void set_rate_dps(const std::array<double, 3>& dps) { scenario_.rate_dps = dps; }
    const std::array<double, 3>& rate_dps() const { return scenario_.rate_dps; }
    // The full scale CTRL_REG4 sets, in degrees per second.
    double full_scale_dps() const;

private:
    uint8_t full_scale_field() const { return (regs_[CTRL_REG4] & CTRL_REG4_FS_MASK) >> CTRL_REG4_FS_SHIFT; }
    void latch_sample();
    uint8_t read(uint8_t reg);
    void write(uint8_t reg, uint8_t value);

    GyroScenario scenario_;
    std::array<uint8_t, REGISTERS> regs_{};
    std::mt19937 rng_;
    std::normal_distribution<double> noise_{0.0, 1.0};
    std::optional<std::array<int16_t, 3>> forced_;
    uint64_t served_ = 0;  // samples latched so far

    bool command_pending_ = false;
    bool reading_ = false;
    bool auto_increment_ = false;
    uint8_t address_ = 0;
    bool latched_ = false;  // one sample per transaction
};

}  // namespace boardsim
