// SPDX-License-Identifier: GPL-3.0-or-later
// wiringPi's software PWM as every back end serves it (see wiringpi_calls.h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

namespace board {

// softPwmCreate: a period of range pulses of 100 us, high for the first value
// of them. wiringPi writes the pin high at the start of a period only when
// value > 0, and low after the high part only when value < range; so at
// value 0 the pin is written low once a period and never high.
inline constexpr uint64_t SOFT_PWM_PULSE_NS = 100'000;

struct SoftPwm {
    int value;  // pulses high, 0 to range
    int range;  // pulses a period, 1 or more
    uint64_t high_ns() const { return static_cast<uint64_t>(value) * SOFT_PWM_PULSE_NS; }
    uint64_t period_ns() const { return static_cast<uint64_t>(range) * SOFT_PWM_PULSE_NS; }
    bool writes_high() const { return value > 0; }
    bool writes_low() const { return value < range; }
};

// A range below 1 has no period at all; a value outside 0 to range is taken
// to the nearer end, as wiringPi does.
constexpr std::optional<SoftPwm> soft_pwm(int initial_value, int range)
{
    if (range < 1)
        return std::nullopt;
    return SoftPwm{std::clamp(initial_value, 0, range), range};
}

}  // namespace board
