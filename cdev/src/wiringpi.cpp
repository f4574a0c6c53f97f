// SPDX-License-Identifier: GPL-3.0-or-later
// wiringPi's calls that key_led and buz_sweep make, over the Pi's GPIO chip
// through the kernel's character device: wiringPi pins 0 to 7 as the board's
// wiring names them. Signatures come from wiringPi.h and softPwm.h.
#include <softPwm.h>
#include <wiringPi.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>

#include "board/wiring.h"
#include "board/wiringpi_calls.h"
#include "cdev/clock.h"
#include "cdev/fail.h"
#include "cdev/gpio_chip.h"

namespace {

using board::Direction;

// What the software-PWM thread pauses on, so that a stop wakes it.
struct Pauses {
    std::mutex mutex;
    std::condition_variable_any stopped;
};

struct Pin {
    std::optional<cdev::Line> line;  // requested when first configured
    std::atomic<bool> latch{false};  // what the pin drives while an output
    Pauses pauses;
    // wiringPi's software-PWM thread, while one serves the pin; declared
    // last, so that at the process's end it stops before the line and its
    // pauses go.
    std::jthread soft_pwm;
};

std::optional<cdev::GpioChip> chip;
std::array<Pin, board::WIRINGPI_PINS> pins;

// The pin's BCM line; a pin the board does not have ends the process.
unsigned bcm_line(const char* call, int pin)
{
    const std::optional<unsigned> line = board::bcm_line(pin);
    if (!line)
        cdev::fail("%s: wiringPi pin %d is not on the board (pins 0 to %d)", call, pin,
                   board::WIRINGPI_PINS - 1);
    if (!chip)
        cdev::fail("%s: wiringPiSetup has not succeeded", call);
    return *line;
}

// Requests the line (OFFSET, the pin's BCM line) on the pin's first
// configuration, reconfigures it in place after that; an output starts at the
// pin's latch. Returns 0 or errno.
int configure(int pin, unsigned offset, Direction direction, std::optional<board::Bias> bias)
{
    Pin& p = pins[pin];
    const cdev::LineSettings settings = {direction, bias, p.latch};
    if (p.line)
        return p.line->reconfigure(settings);
    cdev::Line line;
    const int error = chip->request(offset, settings, line);
    if (!error)
        p.line = std::move(line);
    return error;
}

// For the calls that cannot return a failure.
void configure_or_fail(const char* call, int pin, Direction direction, std::optional<board::Bias> bias)
{
    const unsigned offset = bcm_line(call, pin);
    if (const int error = configure(pin, offset, direction, bias))
        cdev::fail("%s: cannot configure wiringPi pin %d (BCM GPIO %u): %s", call, pin, offset,
                   strerror(error));
}

std::optional<board::Bias> bias_of(const Pin& p) { return p.line ? p.line->settings().bias : std::nullopt; }

// wiringPi's software-PWM thread: each pause runs from the end of the write
// before it, as the library's does, so the period drifts by the writes' cost
// and the sleeps' lateness. A stop cuts a pause short, as the library's
// cancelling does. started is set once it runs.
void serve_soft_pwm(const std::stop_token& stop, const cdev::Line line, const board::SoftPwm pwm,
                    Pauses& pauses, std::atomic<bool>& started)
{
    started = true;
    std::unique_lock lock(pauses.mutex);
    auto pause = [&](uint32_t us) {
        pauses.stopped.wait_for(lock, stop, std::chrono::microseconds(us), [] { return false; });
        return !stop.stop_requested();
    };
    for (;;) {
        if (pwm.writes_high())
            line.write(true);
        if (!pause(pwm.high_us()))
            return;
        if (pwm.writes_low())
            line.write(false);
        if (!pause(pwm.low_us()))
            return;
    }
}

// pinMode on a PWM's pin ends it, as the library's softPwmStop does: the
// thread goes, and the pin is written low.
void stop_soft_pwm(int pin)
{
    Pin& p = pins[pin];
    if (!p.soft_pwm.joinable())
        return;
    p.soft_pwm.request_stop();
    p.soft_pwm.join();
    p.latch = false;
    p.line->write(false);
}

}  // namespace

extern "C" {

int wiringPiSetup(void)
{
    if (chip)
        return 0;
    const int error = cdev::GpioChip::open(chip);
    if (error) {
        errno = error;
        return -1;
    }
    return 0;
}

void pinMode(int pin, int mode)
{
    bcm_line("pinMode", pin);
    const std::optional<Direction> direction = board::direction(mode);
    if (!direction)
        cdev::fail("pinMode: mode %d of wiringPi pin %d: only INPUT and OUTPUT are served here", mode, pin);
    stop_soft_pwm(pin);
    configure_or_fail("pinMode", pin, *direction, bias_of(pins[pin]));
}

void pullUpDnControl(int pin, int pud)
{
    bcm_line("pullUpDnControl", pin);
    const std::optional<board::Bias> bias = board::bias(pud);
    if (!bias)
        cdev::fail("pullUpDnControl: %d for wiringPi pin %d is not PUD_OFF, PUD_DOWN or PUD_UP", pud, pin);
    const Pin& p = pins[pin];
    configure_or_fail("pullUpDnControl", pin, p.line ? p.line->direction() : Direction::Input, bias);
}

void digitalWrite(int pin, int value)
{
    const unsigned offset = bcm_line("digitalWrite", pin);
    Pin& p = pins[pin];
    p.latch = value != LOW;
    if (!p.line || p.line->direction() != Direction::Output)
        return;
    if (const int error = p.line->write(p.latch))
        cdev::fail("digitalWrite: wiringPi pin %d (BCM GPIO %u): %s", pin, offset, strerror(error));
}

int digitalRead(int pin)
{
    const unsigned offset = bcm_line("digitalRead", pin);
    const Pin& p = pins[pin];
    if (!p.line)
        configure_or_fail("digitalRead", pin, Direction::Input, std::nullopt);
    bool value = false;
    if (const int error = p.line->read(value))
        cdev::fail("digitalRead: wiringPi pin %d (BCM GPIO %u): %s", pin, offset, strerror(error));
    return value ? HIGH : LOW;
}

void delay(unsigned int howLong) { cdev::wait_ms(howLong); }

void delayMicroseconds(unsigned int howLong) { cdev::wait_us(howLong); }

int softPwmCreate(int pin, int initialValue, int pwmRange)
{
    const unsigned offset = bcm_line("softPwmCreate", pin);
    const std::optional<board::SoftPwm> pwm = board::soft_pwm(initialValue, pwmRange);
    Pin& p = pins[pin];
    if (!pwm || p.soft_pwm.joinable()) {
        errno = pwm ? EBUSY : EINVAL;
        return -1;
    }
    // As the library: the pin cleared, made an output, the thread started,
    // and a wait in steps of delay(1) until it runs.
    p.latch = false;
    if (p.line && p.line->direction() == Direction::Output)
        p.line->write(false);
    // The thread has its own descriptor of the line.
    cdev::Line own;
    int error = configure(pin, offset, Direction::Output, bias_of(p));
    if (!error)
        error = p.line->duplicate(own);
    if (error) {
        errno = error;
        return -1;
    }
    std::atomic<bool> started{false};
    try {
        p.soft_pwm =
            std::jthread(serve_soft_pwm, std::move(own), *pwm, std::ref(p.pauses), std::ref(started));
    } catch (const std::system_error& e) {
        errno = e.code().value();
        return -1;
    }
    while (!started)
        delay(1);
    return 0;
}

}  // extern "C"
