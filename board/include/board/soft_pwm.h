// SPDX-License-Identifier: GPL-3.0-or-later
// wiringPi's software PWM as every back end serves it (see wiringpi_calls.h).
#pragma once

#include <cstdint>
#include <optional>

namespace board {

// softPwmCreate: a period of range pulses of 100 us, high for the first value
// of them, served by a thread of its own as wiringPi's is: write the pin high
// when value is not 0, pause value pulses, write it low when value is not
// range, pause the rest; each pause runs from the end of the write before
// it, so the period drifts by the writes' cost.
inline constexpr uint32_t SOFT_PWM_PULSE_US = 100;

struct SoftPwm {
    int value;  // pulses high, as given: wiringPi holds it to 0..range only in softPwmWrite
    int range;  // pulses a period, 1 or more
    // The pauses as the library computes them, in its unsigned int: a value
    // outside 0..range makes one of them about 71 minutes.
    uint32_t high_us() const { return static_cast<uint32_t>(value) * SOFT_PWM_PULSE_US; }
    uint32_t low_us() const
    {
        return (static_cast<uint32_t>(range) - static_cast<uint32_t>(value)) * SOFT_PWM_PULSE_US;
    }
    bool writes_high() const { return value != 0; }
    bool writes_low() const { return value != range; }
};

// wiringPi refuses a range below 1 (softPwmCreate returns -1). Pauses of no
// time at all (a range of 2^30 at value 0, for one) would write for ever
// without a clock moving on: refused too.
constexpr std::optional<SoftPwm> soft_pwm(int initial_value, int range)
{
    const SoftPwm pwm{initial_value, range};
    if (range < 1 || (pwm.high_us() == 0 && pwm.low_us() == 0))
        return std::nullopt;
    return pwm;
}

}  // namespace board
