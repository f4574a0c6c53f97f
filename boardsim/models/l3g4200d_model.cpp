// SPDX-License-Identifier: GPL-3.0-or-later
#include "boardsim/l3g4200d_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace boardsim {
namespace {

// Millidegrees per second per digit, by the FS field.
constexpr std::array<double, 4> SENSITIVITY_MDPS = {8.75, 17.5, 70.0, 70.0};
// The datasheet's full scale, degrees per second, by the same field.
constexpr std::array<double, 4> FULL_SCALE_DPS = {250, 500, 2000, 2000};

using Chip = L3G4200DModel;

// The control registers, the FIFO's and the interrupt's; the rest are read-only.
bool writable(uint8_t reg)
{
    return (reg >= Chip::CTRL_REG1 && reg <= Chip::REFERENCE) || reg == Chip::FIFO_CTRL_REG ||
           reg == Chip::INT1_CFG || (reg >= Chip::INT1_TSH_XH && reg <= Chip::INT1_DURATION);
}

}  // namespace

L3G4200DModel::L3G4200DModel(const GyroScenario& scenario) : scenario_(scenario), rng_(scenario.seed)
{
    regs_[WHO_AM_I] = WHO_AM_I_VALUE;
    regs_[CTRL_REG1] = CTRL_REG1_DEFAULT;
}

void L3G4200DModel::select()
{
    command_pending_ = true;
    latched_ = false;
}

double L3G4200DModel::full_scale_dps() const { return FULL_SCALE_DPS[full_scale_field()]; }

void L3G4200DModel::set_sample(const std::array<int16_t, 3>& counts) { forced_ = counts; }

void L3G4200DModel::latch_sample()
{
    std::array<int16_t, 3> counts{};
    if (!(regs_[CTRL_REG1] & CTRL_REG1_PD)) {
        // Powered down: the output registers keep what they held.
        return;
    }
    if (forced_) {
        counts = *forced_;
    } else if (!scenario_.samples.empty()) {
        const auto n = static_cast<size_t>(std::min<uint64_t>(served_, scenario_.samples.size() - 1));
        counts = scenario_.samples[n];
    } else {
        double sensitivity = SENSITIVITY_MDPS[full_scale_field()];
        for (int axis = 0; axis < 3; axis++) {
            double dps = scenario_.rate_dps[axis] + scenario_.noise_dps * noise_(rng_);
            double digits = std::round(dps * 1000.0 / sensitivity);
            counts[axis] = static_cast<int16_t>(std::clamp(digits, -32768.0, 32767.0));
        }
    }
    // Every sample costs at least a microsecond of calls, so the count stays
    // far from overflow up to the latest end_ms.
    static_assert(std::numeric_limits<decltype(served_)>::max() / 1000 >= MAX_SCENARIO_MS);
    served_++;
    bool big_endian = regs_[CTRL_REG4] & CTRL_REG4_BLE;
    for (int axis = 0; axis < 3; axis++) {
        auto raw = static_cast<uint16_t>(counts[axis]);
        uint8_t low = raw & 0xFF, high = raw >> 8;
        regs_[OUT_X_L + 2 * axis] = big_endian ? high : low;
        regs_[OUT_X_L + 2 * axis + 1] = big_endian ? low : high;
    }
}

uint8_t L3G4200DModel::read(uint8_t reg)
{
    if (reg >= OUT_X_L && reg <= OUT_Z_H && !latched_) {
        latch_sample();
        latched_ = true;
    }
    return regs_[reg];
}

void L3G4200DModel::write(uint8_t reg, uint8_t value)
{
    if (writable(reg))
        regs_[reg] = value;
}

std::optional<uint8_t> L3G4200DModel::exchange(uint8_t mosi)
{
    if (command_pending_) {
        command_pending_ = false;
        reading_ = mosi & SPI_READ;
        auto_increment_ = mosi & SPI_AUTO_INCREMENT;
        address_ = mosi & SPI_ADDRESS_MASK;
        return std::nullopt;
    }
    uint8_t reg = address_;
    if (auto_increment_)
        address_ = (address_ + 1) & SPI_ADDRESS_MASK;
    if (reading_)
        return read(reg);
    write(reg, mosi);
    return std::nullopt;
}

}  // namespace boardsim
