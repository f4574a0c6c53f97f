// SPDX-License-Identifier: GPL-3.0-or-later
// wiringPi's calls that key_led and buz_sweep make, over the Pi's GPIO chip
// through the kernel's character device: wiringPi pins 0 to 7 as the board's
// wiring names them. Signatures come from wiringPi.h and softPwm.h.
#include <softPwm.h>
#include <wiringPi.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include "board/wiring.h"
#include "board/wiringpi_calls.h"
#include "cdev/clock.h"
#include "cdev/fail.h"
#include "cdev/gpio_chip.h"
#include "posix/clock.h"

namespace {

using board::Direction;

struct Pin {
    std::optional<cdev::Line> line;  // requested when first configured
    std::atomic<bool> latch{false};  // what the pin drives while an output
    bool soft_pwm = false;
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

// Requests the line on the pin's first configuration, reconfigures it in
// place after that; an output starts at the pin's latch. Returns 0 or errno.
int configure(int pin, Direction direction, std::optional<board::Bias> bias)
{
    Pin& p = pins[pin];
    const cdev::LineSettings settings = {direction, bias, p.latch};
    if (p.line)
        return p.line->reconfigure(settings);
    cdev::Line line;
    const int error = chip->request(*board::bcm_line(pin), settings, line);
    if (!error)
        p.line = std::move(line);
    return error;
}

// For the calls that cannot return a failure.
void configure_or_fail(const char* call, int pin, Direction direction, std::optional<board::Bias> bias)
{
    const unsigned offset = bcm_line(call, pin);
    if (const int error = configure(pin, direction, bias))
        cdev::fail("%s: cannot configure wiringPi pin %d (BCM GPIO %u): %s", call, pin, offset,
                   strerror(error));
}

std::optional<board::Bias> bias_of(const Pin& p) { return p.line ? p.line->settings().bias : std::nullopt; }

// wiringPi's software-PWM thread: each period starts range pulses after the
// one before on the absolute clock, so wake-up delays never add up.
void serve_soft_pwm(const cdev::Line line, const board::SoftPwm pwm)
{
    for (uint64_t start = posix::monotonic_ns();; start += pwm.period_ns()) {
        if (pwm.writes_high())
            line.write(true);
        if (pwm.writes_low()) {
            posix::sleep_until(start + pwm.high_ns());
            line.write(false);
        }
        posix::sleep_until(start + pwm.period_ns());
    }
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
    bcm_line("softPwmCreate", pin);
    const std::optional<board::SoftPwm> pwm = board::soft_pwm(initialValue, pwmRange);
    Pin& p = pins[pin];
    if (!pwm || p.soft_pwm) {
        errno = pwm ? EBUSY : EINVAL;
        return -1;
    }
    p.latch = false;
    // The thread has its own descriptor of the line, which it keeps while
    // the process ends.
    cdev::Line own;
    int error = configure(pin, Direction::Output, bias_of(p));
    if (!error)
        error = p.line->duplicate(own);
    if (error) {
        errno = error;
        return -1;
    }
    try {
        std::thread(serve_soft_pwm, std::move(own), *pwm).detach();
    } catch (const std::system_error& e) {
        errno = e.code().value();
        return -1;
    }
    p.soft_pwm = true;
    return 0;
}

}  // extern "C"
