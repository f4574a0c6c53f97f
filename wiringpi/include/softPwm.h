// SPDX-License-Identifier: GPL-3.0-or-later
// wiringPi's software PWM, declared from the library's public reference (see
// wiringPi.h). The library serves the pin from a thread of its own, in pulses
// of 100 us: a range of 100 makes a 10 ms period.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Makes pin a software-PWM output at initialValue out of pwmRange. A negative
// result is a failure, with errno telling why.
int softPwmCreate(int pin, int initialValue, int pwmRange);

#ifdef __cplusplus
}
#endif
