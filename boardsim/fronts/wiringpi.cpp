// SPDX-License-Identifier: GPL-3.0-or-later
// wiringPi's entry points, over the board's pins 0 to 7. Signatures come from
// wiringPi.h and softPwm.h: the library's own where it is installed, else the
// project's declarations.
#include <softPwm.h>
#include <wiringPi.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "board/soft_pwm.h"
#include "board/wiring.h"
#include "board/wiringpi_calls.h"
#include "line_signals.h"
#include "process_board.h"

using boardsim::Simulation;

namespace {

// What the calls act on: pins 0 to 7 of the add-on board, as its wiring table
// has them: LEDs on 0 to 3, keys on 4 to 7 (pressed: shorted to ground), the
// buzzer on 6 beside key 2, and the library's software-PWM threads, whose
// steps are the board's timers.
struct WiringPiState : boardsim::FrontState, boardsim::BoardObserver {
    static constexpr int PINS = board::WIRINGPI_PINS;
    static constexpr int FIRST_KEY = board::wire(board::Part::Key).wiringpi_pin;
    static constexpr std::array<int, PINS> NONE = [] {
        std::array<int, PINS> every_pin{};
        every_pin.fill(-1);
        return every_pin;
    }();

    explicit WiringPiState(Simulation& board) : sim(board) {}
    // A key's line follows its presses.
    void key_held(int key, bool held) override;

    Simulation& sim;
    bool setup_called = false;
    bool ready = false;  // wiringPiSetup has succeeded
    std::array<uint8_t, PINS> mode{};
    std::array<uint8_t, PINS> pud{};
    std::array<uint8_t, PINS> latch{};                      // what the pin drives while an output
    std::array<uint8_t, PINS> level{};                      // what is on the pin
    std::array<int, PINS> last_read = NONE;                 // the level last traced as read
    std::array<std::optional<board::SoftPwm>, PINS> pwm{};  // the PWM serving the pin, if one does
    // Counts the PWMs stopped on the pin, so that a stopped one's steps lapse.
    std::array<unsigned, PINS> pwm_stops{};
    std::array<int, PINS> wave = NONE;  // waveform signal ids
};

// "no such pin on the board (wiringPi 0 to 7)"
const std::string NO_SUCH_PIN =
    "no such pin on the board (wiringPi 0 to " + std::to_string(WiringPiState::PINS - 1) + ")";

// An output shows its latch; an input floats low unless pulled up, and a held
// key grounds it.
uint8_t pin_level(const WiringPiState& w, int pin)
{
    if (board::direction(w.mode[pin]) == board::Direction::Output)
        return w.latch[pin];
    const int key = pin - WiringPiState::FIRST_KEY;
    const bool grounded = key >= 0 && w.sim.key_held(key);
    return board::bias(w.pud[pin]) == board::Bias::PullUp && !grounded;
}

// After anything done to the pin: its level, and the parts on it for whoever
// watches the board.
void refresh(WiringPiState& w, int pin)
{
    Simulation& sim = w.sim;
    const uint8_t now = pin_level(w, pin);
    if (now != w.level[pin]) {
        w.level[pin] = now;
        sim.waveform().change(sim.now_ns(), w.wave[pin], now);
    }
    if (!sim.observed())
        return;
    const bool driven = board::direction(w.mode[pin]) == board::Direction::Output;
    for (const board::Wire& wire : board::WIRING)
        if (wire.wiringpi_pin == pin)
            sim.part_line(wire, now, driven);
}

void WiringPiState::key_held(int key, bool /*held*/) { refresh(*this, FIRST_KEY + key); }

// The state of the board's pins, after the call's cost.
WiringPiState& pins_after_call()
{
    Simulation& sim = boardsim::process_board();
    sim.call();
    return sim.front<WiringPiState>();
}

// The real library would touch unmapped memory or another pin; the board says so.
bool usable(WiringPiState& w, int pin)
{
    const char* why = !w.ready                                ? "wiringPiSetup has not succeeded"
                      : pin < 0 || pin >= WiringPiState::PINS ? NO_SUCH_PIN.c_str()
                                                              : nullptr;
    if (why && w.sim.tracing())
        w.sim.emit("pin_misuse", {{"pin", pin}, {"why", why}});
    return !why;
}

// A write the library makes itself: lib "wpi" in the program's thread (in
// softPwmCreate and pinMode), "pwm" in its software-PWM thread, as the
// register-level board names a write by the thread that made it.
void library_write(WiringPiState& w, const char* lib, int pin, uint8_t level)
{
    if (w.sim.tracing())
        w.sim.emit("write", {{"lib", lib}, {"pin", pin}, {"level", level}});
    w.latch[pin] = level;
    refresh(w, pin);
}

// One half of a period of the library's PWM thread, from the moment the
// thread starts it: the write, if the half has one, after the cost of a call
// (as a program's own), then the pause, from the write's end. So the period
// drifts by its writes' cost, as the library's does.
void pwm_half(WiringPiState& w, int pin, unsigned stops, bool high)
{
    if (w.pwm_stops[pin] != stops)
        return;
    const board::SoftPwm& p = *w.pwm[pin];
    const uint64_t pause_ns = uint64_t{high ? p.high_us() : p.low_us()} * posix::NS_PER_US;
    auto pause = [&w, pin, stops, high, pause_ns] {
        w.sim.at(w.sim.now_ns() + pause_ns, [&w, pin, stops, high] { pwm_half(w, pin, stops, !high); });
    };
    if (!(high ? p.writes_high() : p.writes_low())) {
        pause();
        return;
    }
    const uint64_t cost_ns = w.sim.virtual_clock() ? boardsim::CALL_COST_NS : 0;
    w.sim.at(w.sim.now_ns() + cost_ns, [&w, pin, stops, high, pause] {
        if (w.pwm_stops[pin] != stops)
            return;
        library_write(w, "pwm", pin, high);
        pause();
    });
}

// pinMode on a PWM's pin ends it, as the library's softPwmStop does: the
// thread goes, and the pin is written low.
void stop_pwm(WiringPiState& w, int pin)
{
    if (!w.pwm[pin])
        return;
    w.pwm[pin].reset();
    w.pwm_stops[pin]++;
    library_write(w, "wpi", pin, 0);
}

// The first call declares the pins, follows the keys, and tells whoever
// watches that the board's parts are in use.
void attach(WiringPiState& w)
{
    w.setup_called = true;
    for (int pin = 0; pin < WiringPiState::PINS; pin++)
        w.wave[pin] = w.sim.waveform().signal(boardsim::wiringpi_signal(pin), w.level[pin]);
    w.sim.observe(w);
    w.sim.parts_in_use();
}

}  // namespace

extern "C" {

int wiringPiSetup(void)
{
    WiringPiState& w = pins_after_call();
    if (!w.setup_called)
        attach(w);
    const int fault = w.sim.scenario().wiringpi_setup_errno;
    if (w.sim.tracing()) {
        boardsim::Event fields = {{"ok", fault == 0}};
        if (fault)
            fields["errno"] = strerrorname_np(fault);
        w.sim.emit("wpi_setup", std::move(fields));
    }
    if (fault) {
        errno = fault;
        return -1;
    }
    w.ready = true;
    return 0;
}

void pinMode(int pin, int mode)
{
    WiringPiState& w = pins_after_call();
    if (w.sim.tracing())
        w.sim.emit("pin_mode", {{"pin", pin}, {"value", mode}});
    if (!usable(w, pin))
        return;
    stop_pwm(w, pin);
    w.mode[pin] = static_cast<uint8_t>(mode);
    refresh(w, pin);
}

void pullUpDnControl(int pin, int pud)
{
    WiringPiState& w = pins_after_call();
    if (w.sim.tracing())
        w.sim.emit("pud", {{"pin", pin}, {"value", pud}});
    if (!usable(w, pin))
        return;
    w.pud[pin] = static_cast<uint8_t>(pud);
    refresh(w, pin);
}

void digitalWrite(int pin, int value)
{
    WiringPiState& w = pins_after_call();
    if (w.sim.tracing())
        w.sim.emit("write", {{"lib", "wpi"}, {"pin", pin}, {"level", value}});
    if (!usable(w, pin))
        return;
    w.latch[pin] = value != LOW;
    refresh(w, pin);
}

int digitalRead(int pin)
{
    WiringPiState& w = pins_after_call();
    if (!usable(w, pin))
        return LOW;
    const int value = w.level[pin];
    if (value != w.last_read[pin]) {
        w.last_read[pin] = value;
        if (w.sim.tracing())
            w.sim.emit("read", {{"pin", pin}, {"value", value}});
    }
    return value;
}

void delay(unsigned int howLong) { boardsim::process_board().pause("delay_ms", howLong, posix::NS_PER_MS); }

void delayMicroseconds(unsigned int howLong)
{
    boardsim::process_board().pause("delay_us", howLong, posix::NS_PER_US);
}

int softPwmCreate(int pin, int initialValue, int pwmRange)
{
    WiringPiState& w = pins_after_call();
    const int fault = w.sim.scenario().softpwm_errno;
    if (w.sim.tracing()) {
        boardsim::Event fields = {
            {"ok", fault == 0}, {"pin", pin}, {"value", initialValue}, {"range", pwmRange}};
        if (fault)
            fields["errno"] = strerrorname_np(fault);
        w.sim.emit("softpwm_create", std::move(fields));
    }
    if (fault) {
        errno = fault;
        return -1;
    }
    if (!usable(w, pin))
        return 0;
    // As the library: -1 for a PWM on the pin already or a range below 1,
    // errno as it was.
    const std::optional<board::SoftPwm> pwm = board::soft_pwm(initialValue, pwmRange);
    if (w.pwm[pin] || !pwm) {
        if (w.sim.tracing())
            w.sim.emit("pin_misuse", {{"pin", pin},
                                      {"why", w.pwm[pin] ? "a software PWM serves the pin already"
                                                         : "software-PWM range must be 1 or more"}});
        return -1;
    }
    // The library clears the pin, makes it an output, starts the thread, and
    // waits in steps of delay(1) until the thread has begun, which it has by
    // the first.
    library_write(w, "wpi", pin, 0);
    w.mode[pin] = OUTPUT;
    refresh(w, pin);
    w.pwm[pin] = *pwm;
    pwm_half(w, pin, w.pwm_stops[pin], true);
    w.sim.wait(posix::NS_PER_MS);
    return 0;
}

}  // extern "C"
