// SPDX-License-Identifier: GPL-3.0-or-later
// The BCM2835's GPIO, SPI0 and system-timer registers, as a program linked
// with the real bcm2835 library reaches them through its memory device, over
// the simulated board: its clock, trace and waveform, the L3G4200D on SPI0
// and the keys on their lines. Offsets are from the peripheral base.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <vector>

#include "board/gpio.h"
#include "board/soc.h"
#include "board/wiring.h"
#include "simulation.h"
#include "spi_waveform.h"

namespace boardsim::registers {

// The window the library maps: 16 MiB from the BCM2835's peripheral base, as
// the board's own device tree gives it.
inline constexpr uint32_t PERIPHERAL_BASE = board::DEFAULT_SOC.peripheral_base;
inline constexpr uint32_t WINDOW_BYTES = board::DEFAULT_SOC.peripheral_bytes;

// An access the model cannot carry out; what() is the whole reason.
struct RegisterFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Bcm2835Registers {
public:
    static constexpr unsigned PINS = board::GPIO_LINES;
    static constexpr unsigned FIFO_BYTES = 64;

    explicit Bcm2835Registers(Simulation& sim);

    // A 32-bit word at offset from the peripheral base, accessed by the
    // program's thread number thread (by order of creation, 0 its first);
    // throws RegisterFault for a register the model does not implement. The
    // access's cost on the board's clock is its caller's to charge, before it.
    uint32_t read(uint32_t offset, [[maybe_unused]] unsigned thread);
    void write(uint32_t offset, uint32_t value, [[maybe_unused]] unsigned thread);

private:
    uint32_t read_gpio(uint32_t reg);
    void write_gpio(uint32_t reg, uint32_t value);
    uint32_t read_spi(uint32_t reg);
    void write_spi(uint32_t reg, uint32_t value);
    uint32_t read_timer(uint32_t reg) const;

    uint8_t pin_level(unsigned pin) const;
    uint32_t levels(unsigned bank);
    void set_latches(unsigned bank, uint32_t bits, uint8_t level);
    void follow_chip_select();
    void clock_fifo();
    void clock_byte(uint8_t tx);
    bool spi_owns_bus() const;
    uint8_t spi_mode() const;

    Simulation& sim_;
    std::array<uint8_t, PINS> fsel_{};
    std::array<uint8_t, PINS> latch_{};
    std::array<board::Bias, PINS> pull_{};
    std::array<int, PINS> last_read_{};  // the level last traced as read, -1 none
    uint32_t pud_ = 0;

    uint32_t spi_cs_ = 0;
    uint32_t spi_clk_ = 0;
    std::deque<uint8_t> tx_fifo_, rx_fifo_;

    uint8_t chip_select_level_;
    bool frame_fault_reported_ = false;
    std::vector<uint8_t> frame_tx_, frame_rx_;
    SpiSignals wave_;
};

}  // namespace boardsim::registers
