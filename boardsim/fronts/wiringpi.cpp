// SPDX-License-Identifier: GPL-3.0-or-later
// wiringPi's entry points, over the board's pins 0 to 7. Signatures come from
// wiringPi.h and softPwm.h: the library's own where it is installed, else the
// project's declarations.
#include <softPwm.h>
#include <unistd.h>
#include <wiringPi.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "board/wiringpi_calls.h"
#include "simulation.h"

using boardsim::Simulation;
using boardsim::WiringPiState;

namespace {

// "WPI6_KEY2_BUZZER": the pin and every part on it.
std::string signal_name(int pin)
{
    std::string name = "WPI" + std::to_string(pin);
    for (const board::Wire& w : board::WIRING)
        if (w.wiringpi_pin == pin)
            name += "_" + board::name(w);
    return name;
}

// An output shows its latch; an input floats low unless pulled up, and a held
// key grounds it.
uint8_t pin_level(const WiringPiState& w, int pin)
{
    if (board::direction(w.mode[pin]) == board::Direction::Output)
        return w.latch[pin];
    const int key = pin - WiringPiState::FIRST_KEY;
    const bool grounded = key >= 0 && w.held[key] > 0;
    return board::bias(w.pud[pin]) == board::Bias::PullUp && !grounded;
}

// A terminal reports no release: each keystroke holds its key this long, and
// the keyboard's auto-repeat keeps a key held down pressed.
constexpr uint64_t KEYSTROKE_HOLD_NS = 200 * posix::NS_PER_MS;

void draw_leds(const WiringPiState& w)
{
    const auto lamp = [&](int led) { return w.level[led] ? "\u25CF" : "\u25CB"; };
    std::fprintf(stderr, "\r%sLEDs: %s %s %s %s  ", w.keyboard ? "keys 1-4  " : "", lamp(0), lamp(1), lamp(2),
                 lamp(3));
}

// The parts on the pin, as the page shows them: an LED lit by a high level,
// the buzzer sounding with what the pin drives (an input drives nothing).
void show_on_panel(boardsim::Panel& panel, const Simulation& sim, int pin)
{
    const WiringPiState& w = sim.wpi;
    for (const board::Wire& wire : board::WIRING) {
        if (wire.wiringpi_pin != pin)
            continue;
        if (wire.part == board::Part::Led)
            panel.show_led(wire.index, w.level[pin]);
        else if (wire.part == board::Part::Buzzer)
            panel.show_buzzer(board::direction(w.mode[pin]) == board::Direction::Output && w.level[pin],
                              sim.now_ns());
    }
}

// After anything done to the pin. The LEDs are redrawn on every write, so each
// report line on the terminal starts with the LEDs as the press left them.
void refresh(Simulation& sim, int pin)
{
    WiringPiState& w = sim.wpi;
    const uint8_t now = pin_level(w, pin);
    if (now != w.level[pin]) {
        w.level[pin] = now;
        sim.waveform().change(sim.now_ns(), w.wave[pin], now);
    }
    if (boardsim::Panel* panel = sim.panel())
        show_on_panel(*panel, sim, pin);
    if (w.live_leds && pin < WiringPiState::LEDS)
        draw_leds(w);
}

// The real library would touch unmapped memory or another pin; the board says so.
bool usable(Simulation& sim, int pin)
{
    const char* why = !sim.wpi.ready                          ? "wiringPiSetup has not succeeded"
                      : pin < 0 || pin >= WiringPiState::PINS ? "no such pin on the board (wiringPi 0 to 7)"
                                                              : nullptr;
    if (why && sim.tracing())
        sim.emit("pin_misuse", {{"pin", pin}, {"why", why}});
    return !why;
}

void press(Simulation& sim, int key, int change)
{
    sim.wpi.held[key] += change;
    if (boardsim::Panel* panel = sim.panel())
        panel->show_key(key, sim.wpi.held[key] > 0);
    refresh(sim, WiringPiState::FIRST_KEY + key);
}

void pwm_write(Simulation& sim, int pin, uint8_t level)
{
    if (sim.tracing())
        sim.emit("write", {{"lib", "pwm"}, {"pin", pin}, {"level", level}});
    sim.wpi.latch[pin] = level;
    refresh(sim, pin);
}

// One period of value pulses high and range - value pulses low, the next one
// scheduled from this one's start so the timing never drifts.
void pwm_period(Simulation& sim, int pin, uint64_t start_ns)
{
    const board::SoftPwm& p = sim.wpi.pwm[pin];
    pwm_write(sim, pin, p.writes_high());
    if (p.writes_high() && p.writes_low())
        sim.at(start_ns + p.high_ns(), [&sim, pin] { pwm_write(sim, pin, 0); });
    const uint64_t next_ns = start_ns + p.period_ns();
    sim.at(next_ns, [&sim, pin, next_ns] { pwm_period(sim, pin, next_ns); });
}

// The first call declares the pins and puts the scenario's presses on the
// clock; a scenario without any leaves the keys to the keyboard and the page.
void attach(Simulation& sim)
{
    WiringPiState& w = sim.wpi;
    w.setup_called = true;
    for (int pin = 0; pin < WiringPiState::PINS; pin++)
        w.wave[pin] = sim.waveform().signal(signal_name(pin), w.level[pin]);
    const std::vector<boardsim::KeyPress>& presses = sim.scenario().keys;
    for (const boardsim::KeyPress& p : presses) {
        sim.at(p.down_ms * posix::NS_PER_MS, [&sim, key = p.key] { press(sim, key, +1); });
        sim.at(p.up_ms * posix::NS_PER_MS, [&sim, key = p.key] { press(sim, key, -1); });
    }
    w.keyboard = presses.empty() && sim.take_keyboard([&sim](int key) {
        press(sim, key, +1);
        sim.at(sim.now_ns() + KEYSTROKE_HOLD_NS, [&sim, key] { press(sim, key, -1); });
    });
    if (presses.empty())
        sim.take_panel_keys([&sim](int key, bool down) { press(sim, key, down ? +1 : -1); });
    w.live_leds = sim.scenario().clock == boardsim::ClockKind::Real && isatty(STDERR_FILENO);
}

}  // namespace

extern "C" {

int wiringPiSetup(void)
{
    Simulation& sim = Simulation::get();
    sim.call();
    if (!sim.wpi.setup_called)
        attach(sim);
    const int fault = sim.scenario().wiringpi_setup_errno;
    if (sim.tracing()) {
        boardsim::Event fields = {{"ok", fault == 0}};
        if (fault)
            fields["errno"] = strerrorname_np(fault);
        sim.emit("wpi_setup", std::move(fields));
    }
    if (fault) {
        errno = fault;
        return -1;
    }
    sim.wpi.ready = true;
    return 0;
}

void pinMode(int pin, int mode)
{
    Simulation& sim = Simulation::get();
    sim.call();
    if (sim.tracing())
        sim.emit("pin_mode", {{"pin", pin}, {"value", mode}});
    if (!usable(sim, pin))
        return;
    sim.wpi.mode[pin] = static_cast<uint8_t>(mode);
    refresh(sim, pin);
}

void pullUpDnControl(int pin, int pud)
{
    Simulation& sim = Simulation::get();
    sim.call();
    if (sim.tracing())
        sim.emit("pud", {{"pin", pin}, {"value", pud}});
    if (!usable(sim, pin))
        return;
    sim.wpi.pud[pin] = static_cast<uint8_t>(pud);
    refresh(sim, pin);
}

void digitalWrite(int pin, int value)
{
    Simulation& sim = Simulation::get();
    sim.call();
    if (sim.tracing())
        sim.emit("write", {{"lib", "wpi"}, {"pin", pin}, {"level", value}});
    if (!usable(sim, pin))
        return;
    sim.wpi.latch[pin] = value != LOW;
    refresh(sim, pin);
}

int digitalRead(int pin)
{
    Simulation& sim = Simulation::get();
    sim.call();
    if (!usable(sim, pin))
        return LOW;
    WiringPiState& w = sim.wpi;
    const int value = w.level[pin];
    if (value != w.last_read[pin]) {
        w.last_read[pin] = value;
        if (sim.tracing())
            sim.emit("read", {{"pin", pin}, {"value", value}});
    }
    return value;
}

void delay(unsigned int howLong) { Simulation::get().pause("delay_ms", howLong, posix::NS_PER_MS); }

void delayMicroseconds(unsigned int howLong)
{
    Simulation::get().pause("delay_us", howLong, posix::NS_PER_US);
}

int softPwmCreate(int pin, int initialValue, int pwmRange)
{
    Simulation& sim = Simulation::get();
    sim.call();
    const int fault = sim.scenario().softpwm_errno;
    if (sim.tracing()) {
        boardsim::Event fields = {
            {"ok", fault == 0}, {"pin", pin}, {"value", initialValue}, {"range", pwmRange}};
        if (fault)
            fields["errno"] = strerrorname_np(fault);
        sim.emit("softpwm_create", std::move(fields));
    }
    if (fault) {
        errno = fault;
        return -1;
    }
    if (!usable(sim, pin))
        return 0;
    // A period of no pulses would keep the board's clock from ever moving on.
    const std::optional<board::SoftPwm> pwm = board::soft_pwm(initialValue, pwmRange);
    if (!pwm) {
        if (sim.tracing())
            sim.emit("pin_misuse", {{"pin", pin}, {"why", "software-PWM range must be 1 or more"}});
        return 0;
    }
    sim.wpi.pwm[pin] = *pwm;
    sim.wpi.mode[pin] = OUTPUT;
    pwm_period(sim, pin, sim.now_ns());
    return 0;
}

}  // extern "C"
