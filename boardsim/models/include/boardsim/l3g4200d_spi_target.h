// SPDX-License-Identifier: GPL-3.0-or-later
// The L3G4200D as an SPI target: whether the chip takes part in a byte (its
// chip select low, mode 3, most significant bit first) is judged here, once,
// in front of the register model, for whichever bus drives it: the simulated
// board's SPI0 or the kernel VM's SPI controller. The bus reports the
// chip-select line's level and each byte with the clocking it used.
#pragma once

#include <cstdint>

#include "boardsim/l3g4200d_model.h"
#include "boardsim/scenario.h"

namespace boardsim {

// How the controller clocks a byte.
struct SpiClocking {
    uint8_t mode;  // 0 to 3: CPOL in bit 1, CPHA in bit 0
    bool lsb_first;
};

// A byte as the chip met it.
struct SpiByte {
    uint8_t miso;        // what the controller read back
    bool in_frame;       // chip select was low; otherwise the byte is stray
    const char* misuse;  // why the chip sat out a byte of its frame, or nullptr
};

class L3G4200DSpiTarget {
public:
    explicit L3G4200DSpiTarget(const GyroScenario& scenario);

    // The chip-select line's level; a falling edge starts a new command.
    void chip_select(bool high);
    bool selected() const { return selected_; }
    // Chip-select frames so far, counted by their falling edges.
    unsigned long frames() const { return frames_; }

    SpiByte exchange(uint8_t mosi, SpiClocking clocking);
    // A byte the controller never clocked out (it is not running): the chip
    // sees nothing and MISO floats.
    SpiByte unclocked() const { return {undriven_, selected_, nullptr}; }

    L3G4200DModel& model() { return model_; }

private:
    L3G4200DModel model_;
    bool present_;
    uint8_t undriven_;  // what MISO reads while the chip does not drive it
    bool selected_ = false;
    unsigned long frames_ = 0;
};

}  // namespace boardsim
