// SPDX-License-Identifier: GPL-3.0-or-later
// SPI0's lines on the waveform, as every front that drives the bus draws them.
#pragma once

#include <cstdint>

#include "boardsim/l3g4200d_spi_target.h"
#include "waveform.h"

namespace boardsim {

// Waveform signal ids of GPIO 8 to 11.
struct SpiSignals {
    int cs = -1, miso = -1, mosi = -1, sclk = -1;
};

// Declares GPIO8_CE0 (at cs_level), GPIO9_MISO, GPIO10_MOSI and GPIO11_SCLK.
SpiSignals declare_spi_signals(Waveform& waveform, int cs_level);

// The byte on the wire, bit by bit, as the controller clocks it from start_ns
// for byte_ns.
void draw_spi_byte(Waveform& waveform, const SpiSignals& lines, uint64_t start_ns, uint64_t byte_ns,
                   SpiClocking clocking, uint8_t tx, uint8_t rx);

}  // namespace boardsim
