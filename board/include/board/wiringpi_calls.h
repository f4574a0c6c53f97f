// SPDX-License-Identifier: GPL-3.0-or-later
// What the wiringPi calls that the programs make mean, decided once for every
// back end (the simulated board, the character-device library): a pin mode
// or pull as a direction or bias; the software PWM's timing in soft_pwm.h.
#pragma once

#include <wiringPi.h>

#include <optional>

#include "board/gpio.h"
#include "board/soft_pwm.h"

namespace board {

// pinMode: INPUT and OUTPUT are plain GPIO; the library's other modes (PWM,
// clock, software tone) are not ones a GPIO line can take.
constexpr std::optional<Direction> direction(int pin_mode)
{
    switch (pin_mode) {
    case INPUT:
        return Direction::Input;
    case OUTPUT:
        return Direction::Output;
    default:
        return std::nullopt;
    }
}

// pullUpDnControl
constexpr std::optional<Bias> bias(int pud)
{
    switch (pud) {
    case PUD_OFF:
        return Bias::Disabled;
    case PUD_DOWN:
        return Bias::PullDown;
    case PUD_UP:
        return Bias::PullUp;
    default:
        return std::nullopt;
    }
}

}  // namespace board
