// SPDX-License-Identifier: GPL-3.0-or-later
// The bcm2835 library's entry points, over the board's GPIO, SPI0 and the
// L3G4200D behind it. Signatures come from the real bcm2835.h.
#include <bcm2835.h>

#include <cstdio>

#include "board.h"
#include "board/bcm2835_calls.h"

using boardsim::Bcm2835Half;
using boardsim::Board;
using boardsim::Event;
using boardsim::Waveform;

namespace {

uint64_t spi_byte_ns(const Bcm2835Half& spi)
{
    const uint64_t period_ns = 1'000'000'000ULL * board::spi_divisor(spi.divider) / BCM2835_CORE_CLK_HZ;
    return 8 * period_ns;
}

// Why SPI0 clocks nothing out, or nullptr when it runs. Whether the chip can
// follow what it clocks is the chip's front's to judge.
const char* controller_fault(const Bcm2835Half& spi)
{
    if (!spi.initialised)
        return "bcm2835_init has not succeeded";
    if (!spi.spi_begun)
        return "bcm2835_spi_begin has not been called: SPI0 does not own GPIO 9 to 11";
    return nullptr;
}

// The byte on the wire, bit by bit, as the controller clocks it.
void draw_byte(Board& b, uint64_t start_ns, uint8_t tx, uint8_t rx)
{
    Bcm2835Half& spi = b.bcm;
    Waveform& w = b.waveform();
    const uint64_t half = spi_byte_ns(spi) / 16;
    const int idle = spi.mode >> 1;  // CPOL
    const bool cpha = spi.mode & 1;
    for (int n = 0; n < 8; n++) {
        int bit = board::lsb_first(spi.bit_order) ? n : 7 - n;
        uint64_t t = start_ns + 2 * half * static_cast<uint64_t>(n);
        if (cpha) {
            w.change(t, spi.wave_sclk, !idle);  // data shifts out on the leading edge
            w.change(t, spi.wave_mosi, (tx >> bit) & 1);
            w.change(t, spi.wave_miso, (rx >> bit) & 1);
            w.change(t + half, spi.wave_sclk, idle);
        } else {
            w.change(t, spi.wave_mosi, (tx >> bit) & 1);
            w.change(t, spi.wave_miso, (rx >> bit) & 1);
            w.change(t + half, spi.wave_sclk, !idle);
            w.change(t + 2 * half, spi.wave_sclk, idle);
        }
    }
}

void close_frame(Board& b)
{
    Bcm2835Half& spi = b.bcm;
    if (b.tracing())
        b.emit("spi_txn", {{"tx", spi.frame_tx}, {"rx", spi.frame_rx}});
}

}  // namespace

extern "C" {

int bcm2835_init(void)
{
    Board& b = Board::get();
    b.call();
    Bcm2835Half& spi = b.bcm;
    Waveform& w = b.waveform();
    spi.wave_cs = w.signal("GPIO8_CE0", spi.level[Bcm2835Half::CS]);
    spi.wave_miso = w.signal("GPIO9_MISO", 1);
    spi.wave_mosi = w.signal("GPIO10_MOSI", 0);
    spi.wave_sclk = w.signal("GPIO11_SCLK", 0);

    spi.initialised = b.scenario().bcm2835_init_ok;
    if (b.tracing())
        b.emit("bcm2835_init", {{"ok", spi.initialised}});
    if (!spi.initialised) {
        std::fputs("bcm2835_init: Unable to open /dev/mem: Permission denied (simulated board)\n", stderr);
        return 0;
    }
    return 1;
}

int bcm2835_spi_begin(void)
{
    Board& b = Board::get();
    b.call();
    Bcm2835Half& spi = b.bcm;
    const bool ok = b.scenario().bcm2835_spi_begin_ok;
    if (b.tracing())
        b.emit("spi_begin", {{"ok", ok}});
    // As the real library without root: SPI0 is not mapped, so nothing changes.
    if (!ok)
        return 0;
    for (uint8_t pin = 7; pin <= Bcm2835Half::SCLK; pin++)
        spi.fsel[pin] = Bcm2835Half::FSEL_ALT0;
    spi.spi_begun = true;
    spi.mode = BCM2835_SPI_MODE0;  // the controller is reset
    b.waveform().change(b.now_ns(), spi.wave_sclk, 0);
    return 1;
}

void bcm2835_spi_setBitOrder(uint8_t order)
{
    Board& b = Board::get();
    b.call();
    if (b.tracing())
        b.emit("spi_bit_order", {{"value", order}});
    b.bcm.bit_order = order;
}

void bcm2835_spi_setDataMode(uint8_t mode)
{
    Board& b = Board::get();
    b.call();
    if (b.tracing())
        b.emit("spi_mode", {{"value", mode}});
    b.bcm.mode = board::spi_mode(mode);
    if (b.bcm.spi_begun)
        b.waveform().change(b.now_ns(), b.bcm.wave_sclk, b.bcm.mode >> 1);
}

void bcm2835_spi_setClockDivider(uint16_t divider)
{
    Board& b = Board::get();
    b.call();
    if (b.tracing())
        b.emit("spi_divider", {{"value", divider}});
    b.bcm.divider = divider;
}

void bcm2835_gpio_fsel(uint8_t pin, uint8_t mode)
{
    Board& b = Board::get();
    b.call();
    if (b.tracing())
        b.emit("fsel", {{"pin", pin}, {"mode", mode}});
    if (pin < Bcm2835Half::PINS)
        b.bcm.fsel[pin] = mode;
}

void bcm2835_gpio_write(uint8_t pin, uint8_t on)
{
    Board& b = Board::get();
    b.call();
    Bcm2835Half& spi = b.bcm;
    if (b.tracing())
        b.emit("write", {{"lib", "bcm"}, {"pin", pin}, {"level", on}});
    // Only a plain output drives the pin; otherwise the write just sets the latch.
    if (pin >= Bcm2835Half::PINS || spi.fsel[pin] != Bcm2835Half::FSEL_OUTPUT)
        return;
    uint8_t level = on ? 1 : 0;
    spi.level[pin] = level;
    if (pin != Bcm2835Half::CS)
        return;
    b.waveform().change(b.now_ns(), spi.wave_cs, level);
    const bool was_selected = spi.gyro.selected();
    spi.gyro.chip_select(level);
    if (!was_selected && spi.gyro.selected()) {
        spi.frame_fault_reported = false;
        spi.frame_tx.clear();
        spi.frame_rx.clear();
    } else if (was_selected && !spi.gyro.selected()) {
        close_frame(b);
    }
}

uint8_t bcm2835_spi_transfer(uint8_t value)
{
    Board& b = Board::get();
    b.call();
    Bcm2835Half& spi = b.bcm;
    const uint64_t start_ns = b.now_ns();

    const char* not_clocking = controller_fault(spi);
    const boardsim::SpiByte byte =
        not_clocking ? spi.gyro.unclocked()
                     : spi.gyro.exchange(value, {spi.mode, board::lsb_first(spi.bit_order)});
    const uint8_t rx = byte.miso;
    if (byte.in_frame) {
        const char* why = not_clocking ? not_clocking : byte.misuse;
        if (why && !spi.frame_fault_reported && b.tracing())
            b.emit("bus_misuse", {{"why", why}});
        spi.frame_fault_reported = spi.frame_fault_reported || why;
        spi.frame_tx.push_back(value);
        spi.frame_rx.push_back(rx);
    } else if (b.tracing()) {
        if (spi.fsel[Bcm2835Half::CS] != Bcm2835Half::FSEL_OUTPUT)
            b.emit("bus_misuse", {{"why", "GPIO 8 is not a plain output, so nothing selects the L3G4200D"}});
        b.emit("spi_stray", {{"tx", {value}}, {"rx", {rx}}});
    }
    if (spi.spi_begun)
        draw_byte(b, start_ns, value, rx);
    b.spend(spi_byte_ns(spi));
    return rx;
}

void bcm2835_delay(unsigned int millis) { Board::get().pause("delay_ms", millis, boardsim::NS_PER_MS); }

void bcm2835_delayMicroseconds(uint64_t micros)
{
    Board::get().pause("delay_us", micros, boardsim::NS_PER_US);
}

}  // extern "C"
