// SPDX-License-Identifier: GPL-3.0-or-later
#include "boardsim/l3g4200d_spi_target.h"

namespace boardsim {
namespace {

constexpr uint8_t CHIP_MODE = 3;

// Why the chip cannot follow a byte clocked this way, or nullptr.
const char* clocking_fault(SpiClocking clocking)
{
    if (clocking.mode != CHIP_MODE)
        return "SPI mode is not 3: the L3G4200D needs clock idle high, data on the rising edge";
    if (clocking.lsb_first)
        return "bit order is LSB first: the L3G4200D needs MSB first";
    return nullptr;
}

}  // namespace

L3G4200DSpiTarget::L3G4200DSpiTarget(const GyroScenario& scenario)
    : model_(scenario), present_(scenario.present), undriven_(scenario.miso)
{
}

void L3G4200DSpiTarget::chip_select(bool high)
{
    if (!high && !selected_) {
        frames_++;
        model_.select();
    }
    selected_ = !high;
}

SpiByte L3G4200DSpiTarget::exchange(uint8_t mosi, SpiClocking clocking)
{
    if (!selected_)
        return {undriven_, false, nullptr};
    const char* misuse = clocking_fault(clocking);
    const bool answers = !misuse && present_;
    return {answers ? model_.exchange(mosi).value_or(undriven_) : undriven_, true, misuse};
}

}  // namespace boardsim
