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

#include "board.h"
#include "board/wiringpi_calls.h"

using boardsim::Board;
using boardsim::WiringPiHalf;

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
uint8_t pin_level(const WiringPiHalf& w, int pin)
{
    if (board::direction(w.mode[pin]) == board::Direction::Output)
        return w.latch[pin];
    const int key = pin - WiringPiHalf::FIRST_KEY;
    const bool grounded = key >= 0 && w.held[key] > 0;
    return board::bias(w.pud[pin]) == board::Bias::PullUp && !grounded;
}

// A terminal reports no release: each keystroke holds its key this long, and
// the keyboard's auto-repeat keeps a key held down pressed.
constexpr uint64_t KEYSTROKE_HOLD_NS = 200 * boardsim::NS_PER_MS;

void draw_leds(const WiringPiHalf& w)
{
    const auto lamp = [&](int led) { return w.level[led] ? "\u25CF" : "\u25CB"; };
    std::fprintf(stderr, "\r%sLEDs: %s %s %s %s  ", w.keyboard ? "keys 1-4  " : "", lamp(0), lamp(1), lamp(2),
                 lamp(3));
}

// After anything done to the pin. The LEDs are redrawn on every write, so each
// report line on the terminal starts with the LEDs as the press left them.
void refresh(Board& b, int pin)
{
    WiringPiHalf& w = b.wpi;
    const uint8_t now = pin_level(w, pin);
    if (now != w.level[pin]) {
        w.level[pin] = now;
        b.waveform().change(b.now_ns(), w.wave[pin], now);
    }
    if (w.live_leds && pin < WiringPiHalf::LEDS)
        draw_leds(w);
}

// The real library would touch unmapped memory or another pin; the board says so.
bool usable(Board& b, int pin)
{
    const char* why = !b.wpi.ready                           ? "wiringPiSetup has not succeeded"
                      : pin < 0 || pin >= WiringPiHalf::PINS ? "no such pin on the board (wiringPi 0 to 7)"
                                                             : nullptr;
    if (why && b.tracing())
        b.emit("pin_misuse", {{"pin", pin}, {"why", why}});
    return !why;
}

void press(Board& b, int key, int change)
{
    b.wpi.held[key] += change;
    refresh(b, WiringPiHalf::FIRST_KEY + key);
}

void pwm_write(Board& b, int pin, uint8_t level)
{
    if (b.tracing())
        b.emit("write", {{"lib", "pwm"}, {"pin", pin}, {"level", level}});
    b.wpi.latch[pin] = level;
    refresh(b, pin);
}

// One period of value pulses high and range - value pulses low, the next one
// scheduled from this one's start so the timing never drifts.
void pwm_period(Board& b, int pin, uint64_t start_ns)
{
    const board::SoftPwm& p = b.wpi.pwm[pin];
    pwm_write(b, pin, p.writes_high());
    if (p.writes_high() && p.writes_low())
        b.at(start_ns + p.high_ns(), [&b, pin] { pwm_write(b, pin, 0); });
    const uint64_t next_ns = start_ns + p.period_ns();
    b.at(next_ns, [&b, pin, next_ns] { pwm_period(b, pin, next_ns); });
}

// The first call declares the pins and puts the scenario's presses on the
// clock; a scenario without any leaves the keys to the keyboard.
void attach(Board& b)
{
    WiringPiHalf& w = b.wpi;
    w.setup_called = true;
    for (int pin = 0; pin < WiringPiHalf::PINS; pin++)
        w.wave[pin] = b.waveform().signal(signal_name(pin), w.level[pin]);
    const std::vector<boardsim::KeyPress>& presses = b.scenario().keys;
    for (const boardsim::KeyPress& p : presses) {
        b.at(p.down_ms * boardsim::NS_PER_MS, [&b, key = p.key] { press(b, key, +1); });
        b.at(p.up_ms * boardsim::NS_PER_MS, [&b, key = p.key] { press(b, key, -1); });
    }
    w.keyboard = presses.empty() && b.take_keyboard([&b](int key) {
        press(b, key, +1);
        b.at(b.now_ns() + KEYSTROKE_HOLD_NS, [&b, key] { press(b, key, -1); });
    });
    w.live_leds = b.scenario().clock == boardsim::ClockKind::Real && isatty(STDERR_FILENO);
}

}  // namespace

extern "C" {

int wiringPiSetup(void)
{
    Board& b = Board::get();
    b.call();
    if (!b.wpi.setup_called)
        attach(b);
    const int fault = b.scenario().wiringpi_setup_errno;
    if (b.tracing()) {
        boardsim::Event fields = {{"ok", fault == 0}};
        if (fault)
            fields["errno"] = strerrorname_np(fault);
        b.emit("wpi_setup", std::move(fields));
    }
    if (fault) {
        errno = fault;
        return -1;
    }
    b.wpi.ready = true;
    return 0;
}

void pinMode(int pin, int mode)
{
    Board& b = Board::get();
    b.call();
    if (b.tracing())
        b.emit("pin_mode", {{"pin", pin}, {"value", mode}});
    if (!usable(b, pin))
        return;
    b.wpi.mode[pin] = static_cast<uint8_t>(mode);
    refresh(b, pin);
}

void pullUpDnControl(int pin, int pud)
{
    Board& b = Board::get();
    b.call();
    if (b.tracing())
        b.emit("pud", {{"pin", pin}, {"value", pud}});
    if (!usable(b, pin))
        return;
    b.wpi.pud[pin] = static_cast<uint8_t>(pud);
    refresh(b, pin);
}

void digitalWrite(int pin, int value)
{
    Board& b = Board::get();
    b.call();
    if (b.tracing())
        b.emit("write", {{"lib", "wpi"}, {"pin", pin}, {"level", value}});
    if (!usable(b, pin))
        return;
    b.wpi.latch[pin] = value != LOW;
    refresh(b, pin);
}

int digitalRead(int pin)
{
    Board& b = Board::get();
    b.call();
    if (!usable(b, pin))
        return LOW;
    WiringPiHalf& w = b.wpi;
    const int value = w.level[pin];
    if (value != w.last_read[pin]) {
        w.last_read[pin] = value;
        if (b.tracing())
            b.emit("read", {{"pin", pin}, {"value", value}});
    }
    return value;
}

void delay(unsigned int howLong) { Board::get().pause("delay_ms", howLong, boardsim::NS_PER_MS); }

void delayMicroseconds(unsigned int howLong) { Board::get().pause("delay_us", howLong, boardsim::NS_PER_US); }

int softPwmCreate(int pin, int initialValue, int pwmRange)
{
    Board& b = Board::get();
    b.call();
    const int fault = b.scenario().softpwm_errno;
    if (b.tracing()) {
        boardsim::Event fields = {
            {"ok", fault == 0}, {"pin", pin}, {"value", initialValue}, {"range", pwmRange}};
        if (fault)
            fields["errno"] = strerrorname_np(fault);
        b.emit("softpwm_create", std::move(fields));
    }
    if (fault) {
        errno = fault;
        return -1;
    }
    if (!usable(b, pin))
        return 0;
    // A period of no pulses would keep the board's clock from ever moving on.
    const std::optional<board::SoftPwm> pwm = board::soft_pwm(initialValue, pwmRange);
    if (!pwm) {
        if (b.tracing())
            b.emit("pin_misuse", {{"pin", pin}, {"why", "software-PWM range must be 1 or more"}});
        return 0;
    }
    b.wpi.pwm[pin] = *pwm;
    b.wpi.mode[pin] = OUTPUT;
    pwm_period(b, pin, b.now_ns());
    return 0;
}

}  // extern "C"
