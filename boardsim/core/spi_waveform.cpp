// SPDX-License-Identifier: GPL-3.0-or-later
#include "spi_waveform.h"

namespace boardsim {

SpiSignals declare_spi_signals(Waveform& waveform, int cs_level)
{
    return {.cs = waveform.signal("GPIO8_CE0", cs_level),
            .miso = waveform.signal("GPIO9_MISO", 1),
            .mosi = waveform.signal("GPIO10_MOSI", 0),
            .sclk = waveform.signal("GPIO11_SCLK", 0)};
}

void draw_spi_byte(Waveform& w, const SpiSignals& lines, uint64_t start_ns, uint64_t byte_ns,
                   SpiClocking clocking, uint8_t tx, uint8_t rx)
{
    const uint64_t half = byte_ns / 16;
    const int idle = clocking.mode >> 1;  // CPOL
    const bool cpha = clocking.mode & 1;
    for (int n = 0; n < 8; n++) {
        int bit = clocking.lsb_first ? n : 7 - n;
        uint64_t t = start_ns + 2 * half * static_cast<uint64_t>(n);
        if (cpha) {
            w.change(t, lines.sclk, !idle);  // data shifts out on the leading edge
            w.change(t, lines.mosi, (tx >> bit) & 1);
            w.change(t, lines.miso, (rx >> bit) & 1);
            w.change(t + half, lines.sclk, idle);
        } else {
            w.change(t, lines.mosi, (tx >> bit) & 1);
            w.change(t, lines.miso, (rx >> bit) & 1);
            w.change(t + half, lines.sclk, !idle);
            w.change(t + 2 * half, lines.sclk, idle);
        }
    }
}

}  // namespace boardsim
