// SPDX-License-Identifier: GPL-3.0-or-later
// The bcm2835 library's entry points, over the board's GPIO, SPI0 and the
// L3G4200D behind it. Signatures come from the real bcm2835.h.
#include <bcm2835.h>

#include <cstdio>
#include <string>

#include <array>
#include <vector>

#include "board/bcm2835_calls.h"
#include "board/wiring.h"
#include "process_board.h"
#include "spi_waveform.h"

using boardsim::Event;
using boardsim::Simulation;

namespace {

// What the calls act on: the BCM2835's GPIO and SPI0, with the board's
// L3G4200D on SPI0 and its chip select on GPIO 8.
struct Bcm2835State : boardsim::FrontState {
    static constexpr int PINS = board::GPIO_LINES;
    static constexpr uint8_t SPI0_FIRST_PIN = board::SPI0_FIRST_LINE, SPI0_LAST_PIN = board::SPI0_LAST_LINE;
    static constexpr unsigned CS = board::wire(board::Part::GyroChipSelect).bcm_line;

    explicit Bcm2835State(Simulation& board) : sim(board)
    {
        level[CS] = 1;  // pulled up on the board: the chip starts deselected
    }

    Simulation& sim;
    bool initialised = false;
    std::array<uint8_t, PINS> fsel{};
    // The output latch, written whatever the pin's function; 0 from power-on.
    std::array<uint8_t, PINS> latch{};
    std::array<uint8_t, PINS> level{};  // what is on the pin
    bool spi_begun = false;
    bool lsb_first = false;
    uint8_t mode = 0;
    uint16_t divider = 0;  // 0 means 65536, as on the chip

    bool frame_fault_reported = false;
    std::vector<uint8_t> frame_tx, frame_rx;

    boardsim::SpiSignals wave;
};

// The state of the BCM2835, after the call's cost.
Bcm2835State& soc_after_call()
{
    Simulation& sim = boardsim::process_board();
    sim.call();
    return sim.front<Bcm2835State>();
}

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

void close_frame(Bcm2835State& bcm)
{
    if (bcm.sim.tracing())
        bcm.sim.emit("spi_txn", {{"tx", bcm.frame_tx}, {"rx", bcm.frame_rx}});
}

// What the pin shows after a write or a function change. The chip drives a
// pin's latch from the moment it becomes an output, so a pin made an output
// before any write drives 0. Otherwise GPIO 8 is high: pulled up on the board
// as an input, and CE0's idle level in ALT0. A frame is every time chip select
// is low, whether bytes were clocked in it or not.
void refresh(Bcm2835State& bcm, unsigned pin)
{
    Simulation& sim = bcm.sim;
    const bool cs = pin == Bcm2835State::CS;
    const uint8_t level = drives(bcm, pin) ? bcm.latch[pin] : cs ? 1 : bcm.level[pin];
    if (level == bcm.level[pin])
        return;
    bcm.level[pin] = level;
    if (!cs)
        return;
    sim.waveform().change(sim.now_ns(), bcm.wave.cs, level);
    const bool was_selected = sim.gyro().selected();
    sim.gyro_chip_select(level);
    if (!was_selected && sim.gyro().selected()) {
        bcm.frame_fault_reported = false;
        bcm.frame_tx.clear();
        bcm.frame_rx.clear();
    } else if (was_selected && !sim.gyro().selected()) {
        close_frame(bcm);
    }
}

}  // namespace

extern "C" {

int bcm2835_init(void)
{
    Bcm2835State& bcm = soc_after_call();
    Simulation& sim = bcm.sim;
    bcm.wave = boardsim::declare_spi_signals(sim.waveform(), bcm.level[Bcm2835State::CS]);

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
    Bcm2835State& bcm = soc_after_call();
    Simulation& sim = bcm.sim;
    const bool ok = sim.scenario().bcm2835_spi_begin_ok;
    if (sim.tracing())
        sim.emit("spi_begin", {{"ok", ok}});
    // As the real library without root: SPI0 is not mapped, so nothing changes.
    if (!ok)
        return 0;
    for (uint8_t pin = Bcm2835State::SPI0_FIRST_PIN; pin <= Bcm2835State::SPI0_LAST_PIN; pin++) {
        bcm.fsel[pin] = BCM2835_GPIO_FSEL_ALT0;
        refresh(bcm, pin);
    }
    bcm.spi_begun = true;
    bcm.mode = BCM2835_SPI_MODE0;  // the controller is reset
    sim.waveform().change(sim.now_ns(), bcm.wave.sclk, 0);
    return 1;
}

void bcm2835_spi_setBitOrder(uint8_t order)
{
    Bcm2835State& bcm = soc_after_call();
    Simulation& sim = bcm.sim;
    if (sim.tracing())
        sim.emit("spi_bit_order", {{"value", order}});
    bcm.lsb_first = board::lsb_first(order);
}

void bcm2835_spi_setDataMode(uint8_t mode)
{
    Bcm2835State& bcm = soc_after_call();
    Simulation& sim = bcm.sim;
    if (sim.tracing())
        sim.emit("spi_mode", {{"value", mode}});
    bcm.mode = board::spi_mode(mode);
    if (bcm.spi_begun)
        sim.waveform().change(sim.now_ns(), bcm.wave.sclk, bcm.mode >> 1);
}

void bcm2835_spi_setClockDivider(uint16_t divider)
{
    Bcm2835State& bcm = soc_after_call();
    Simulation& sim = bcm.sim;
    if (sim.tracing())
        sim.emit("spi_divider", {{"value", divider}});
    bcm.divider = divider;
}

void bcm2835_gpio_fsel(uint8_t pin, uint8_t mode)
{
    Bcm2835State& bcm = soc_after_call();
    Simulation& sim = bcm.sim;
    if (sim.tracing())
        sim.emit("fsel", {{"pin", pin}, {"mode", mode}});
    if (pin >= Bcm2835State::PINS)
        return;
    bcm.fsel[pin] = mode;
    refresh(bcm, pin);
}

void bcm2835_gpio_write(uint8_t pin, uint8_t on)
{
    Bcm2835State& bcm = soc_after_call();
    Simulation& sim = bcm.sim;
    if (sim.tracing())
        sim.emit("write", {{"lib", "bcm"}, {"pin", pin}, {"level", on}});
    if (pin >= Bcm2835State::PINS)
        return;
    bcm.latch[pin] = on ? 1 : 0;
    refresh(bcm, pin);
}

uint8_t bcm2835_spi_transfer(uint8_t value)
{
    Bcm2835State& bcm = soc_after_call();
    Simulation& sim = bcm.sim;
    const uint64_t start_ns = sim.now_ns();

    const char* not_clocking = controller_fault(bcm);
    const boardsim::SpiByte byte =
        not_clocking ? sim.gyro().unclocked() : sim.gyro().exchange(value, {bcm.mode, bcm.lsb_first});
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
        boardsim::draw_spi_byte(sim.waveform(), bcm.wave, start_ns, spi_byte_ns(bcm),
                                {bcm.mode, bcm.lsb_first}, value, rx);
    sim.spend(spi_byte_ns(bcm));
    return rx;
}

void bcm2835_delay(unsigned int millis)
{
    boardsim::process_board().pause("delay_ms", millis, posix::NS_PER_MS);
}

void bcm2835_delayMicroseconds(uint64_t micros)
{
    boardsim::process_board().pause("delay_us", micros, posix::NS_PER_US);
}

}  // extern "C"
