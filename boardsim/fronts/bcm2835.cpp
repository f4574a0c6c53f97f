// SPDX-License-Identifier: GPL-3.0-or-later
// The bcm2835 library's entry points, over the board's GPIO, SPI0 and the
// L3G4200D behind it. Signatures come from the real bcm2835.h.
#include <bcm2835.h>

#include <cstdio>
#include <string>

#include "board/bcm2835_calls.h"
#include "simulation.h"

using boardsim::Bcm2835State;
using boardsim::Event;
using boardsim::Simulation;
using boardsim::Waveform;

namespace {

uint64_t spi_byte_ns(const Bcm2835State& bcm)
{
    const uint64_t period_ns = 1'000'000'000ULL * board::spi_divisor(bcm.divider) / BCM2835_CORE_CLK_HZ;
    return 8 * period_ns;
}

// Why SPI0 clocks nothing out, or nullptr when it runs. Whether the chip can
// follow what it clocks is the chip's front's to judge.
const char* controller_fault(const Bcm2835State& bcm)
{
    if (!bcm.initialised)
        return "bcm2835_init has not succeeded";
    if (!bcm.spi_begun)
        return "bcm2835_spi_begin has not been called: SPI0 does not own GPIO 9 to 11";
    return nullptr;
}

// Only a plain output drives its pin.
bool drives(const Bcm2835State& bcm, unsigned pin)
{
    return board::fsel_direction(bcm.fsel[pin]) == board::Direction::Output;
}

// The byte on the wire, bit by bit, as the controller clocks it.
void draw_byte(Simulation& sim, uint64_t start_ns, uint8_t tx, uint8_t rx)
{
    Bcm2835State& bcm = sim.bcm;
    Waveform& w = sim.waveform();
    const uint64_t half = spi_byte_ns(bcm) / 16;
    const int idle = bcm.mode >> 1;  // CPOL
    const bool cpha = bcm.mode & 1;
    for (int n = 0; n < 8; n++) {
        int bit = bcm.lsb_first ? n : 7 - n;
        uint64_t t = start_ns + 2 * half * static_cast<uint64_t>(n);
        if (cpha) {
            w.change(t, bcm.wave_sclk, !idle);  // data shifts out on the leading edge
            w.change(t, bcm.wave_mosi, (tx >> bit) & 1);
            w.change(t, bcm.wave_miso, (rx >> bit) & 1);
            w.change(t + half, bcm.wave_sclk, idle);
        } else {
            w.change(t, bcm.wave_mosi, (tx >> bit) & 1);
            w.change(t, bcm.wave_miso, (rx >> bit) & 1);
            w.change(t + half, bcm.wave_sclk, !idle);
            w.change(t + 2 * half, bcm.wave_sclk, idle);
        }
    }
}

void close_frame(Simulation& sim)
{
    if (sim.tracing())
        sim.emit("spi_txn", {{"tx", sim.bcm.frame_tx}, {"rx", sim.bcm.frame_rx}});
}

// What the pin shows after a write or a function change. The chip drives a
// pin's latch from the moment it becomes an output, so a pin made an output
// before any write drives 0. Otherwise GPIO 8 is high: pulled up on the board
// as an input, and CE0's idle level in ALT0. A frame is every time chip select
// is low, whether bytes were clocked in it or not.
void refresh(Simulation& sim, unsigned pin)
{
    Bcm2835State& bcm = sim.bcm;
    const bool cs = pin == Bcm2835State::CS;
    const uint8_t level = drives(bcm, pin) ? bcm.latch[pin] : cs ? 1 : bcm.level[pin];
    if (level == bcm.level[pin])
        return;
    bcm.level[pin] = level;
    if (!cs)
        return;
    sim.waveform().change(sim.now_ns(), bcm.wave_cs, level);
    const bool was_selected = bcm.gyro.selected();
    bcm.gyro.chip_select(level);
    if (!was_selected && bcm.gyro.selected()) {
        bcm.frame_fault_reported = false;
        bcm.frame_tx.clear();
        bcm.frame_rx.clear();
    } else if (was_selected && !bcm.gyro.selected()) {
        close_frame(sim);
    }
}

}  // namespace

extern "C" {

int bcm2835_init(void)
{
    Simulation& sim = Simulation::get();
    sim.call();
    Bcm2835State& bcm = sim.bcm;
    Waveform& w = sim.waveform();
    bcm.wave_cs = w.signal("GPIO8_CE0", bcm.level[Bcm2835State::CS]);
    bcm.wave_miso = w.signal("GPIO9_MISO", 1);
    bcm.wave_mosi = w.signal("GPIO10_MOSI", 0);
    bcm.wave_sclk = w.signal("GPIO11_SCLK", 0);

    bcm.initialised = sim.scenario().bcm2835_init_ok;
    if (sim.tracing())
        sim.emit("bcm2835_init", {{"ok", bcm.initialised}});
    if (!bcm.initialised) {
        std::fputs("bcm2835_init: Unable to open /dev/mem: Permission denied (simulated board)\n", stderr);
        return 0;
    }
    return 1;
}

int bcm2835_spi_begin(void)
{
    Simulation& sim = Simulation::get();
    sim.call();
    Bcm2835State& bcm = sim.bcm;
    const bool ok = sim.scenario().bcm2835_spi_begin_ok;
    if (sim.tracing())
        sim.emit("spi_begin", {{"ok", ok}});
    // As the real library without root: SPI0 is not mapped, so nothing changes.
    if (!ok)
        return 0;
    for (uint8_t pin = Bcm2835State::SPI0_FIRST_PIN; pin <= Bcm2835State::SPI0_LAST_PIN; pin++) {
        bcm.fsel[pin] = BCM2835_GPIO_FSEL_ALT0;
        refresh(sim, pin);
    }
    bcm.spi_begun = true;
    bcm.mode = BCM2835_SPI_MODE0;  // the controller is reset
    sim.waveform().change(sim.now_ns(), bcm.wave_sclk, 0);
    return 1;
}

void bcm2835_spi_setBitOrder(uint8_t order)
{
    Simulation& sim = Simulation::get();
    sim.call();
    if (sim.tracing())
        sim.emit("spi_bit_order", {{"value", order}});
    sim.bcm.lsb_first = board::lsb_first(order);
}

void bcm2835_spi_setDataMode(uint8_t mode)
{
    Simulation& sim = Simulation::get();
    sim.call();
    if (sim.tracing())
        sim.emit("spi_mode", {{"value", mode}});
    sim.bcm.mode = board::spi_mode(mode);
    if (sim.bcm.spi_begun)
        sim.waveform().change(sim.now_ns(), sim.bcm.wave_sclk, sim.bcm.mode >> 1);
}

void bcm2835_spi_setClockDivider(uint16_t divider)
{
    Simulation& sim = Simulation::get();
    sim.call();
    if (sim.tracing())
        sim.emit("spi_divider", {{"value", divider}});
    sim.bcm.divider = divider;
}

void bcm2835_gpio_fsel(uint8_t pin, uint8_t mode)
{
    Simulation& sim = Simulation::get();
    sim.call();
    if (sim.tracing())
        sim.emit("fsel", {{"pin", pin}, {"mode", mode}});
    if (pin >= Bcm2835State::PINS)
        return;
    sim.bcm.fsel[pin] = mode;
    refresh(sim, pin);
}

void bcm2835_gpio_write(uint8_t pin, uint8_t on)
{
    Simulation& sim = Simulation::get();
    sim.call();
    if (sim.tracing())
        sim.emit("write", {{"lib", "bcm"}, {"pin", pin}, {"level", on}});
    if (pin >= Bcm2835State::PINS)
        return;
    sim.bcm.latch[pin] = on ? 1 : 0;
    refresh(sim, pin);
}

uint8_t bcm2835_spi_transfer(uint8_t value)
{
    Simulation& sim = Simulation::get();
    sim.call();
    Bcm2835State& bcm = sim.bcm;
    const uint64_t start_ns = sim.now_ns();

    const char* not_clocking = controller_fault(bcm);
    const boardsim::SpiByte byte =
        not_clocking ? bcm.gyro.unclocked() : bcm.gyro.exchange(value, {bcm.mode, bcm.lsb_first});
    const uint8_t rx = byte.miso;
    if (byte.in_frame) {
        const char* why = not_clocking ? not_clocking : byte.misuse;
        if (why && !bcm.frame_fault_reported && sim.tracing())
            sim.emit("bus_misuse", {{"why", why}});
        bcm.frame_fault_reported = bcm.frame_fault_reported || why;
        bcm.frame_tx.push_back(value);
        bcm.frame_rx.push_back(rx);
    } else if (sim.tracing()) {
        if (!drives(bcm, Bcm2835State::CS))
            sim.emit("bus_misuse", {{"why", "GPIO " + std::to_string(Bcm2835State::CS) +
                                                " is not a plain output, so nothing selects the L3G4200D"}});
        sim.emit("spi_stray", {{"tx", {value}}, {"rx", {rx}}});
    }
    if (bcm.spi_begun)
        draw_byte(sim, start_ns, value, rx);
    sim.spend(spi_byte_ns(bcm));
    return rx;
}

void bcm2835_delay(unsigned int millis) { Simulation::get().pause("delay_ms", millis, posix::NS_PER_MS); }

void bcm2835_delayMicroseconds(uint64_t micros)
{
    Simulation::get().pause("delay_us", micros, posix::NS_PER_US);
}

}  // extern "C"
