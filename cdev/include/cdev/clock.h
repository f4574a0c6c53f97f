// SPDX-License-Identifier: GPL-3.0-or-later
// Waits on the monotonic clock, for both libraries' delay calls and the
// software PWM: never shorter than asked.
#pragma once

#include <cstdint>

namespace cdev {

inline constexpr uint64_t NS_PER_US = 1000;
inline constexpr uint64_t NS_PER_MS = 1000 * NS_PER_US;

uint64_t now_ns();
// Sleeps until the monotonic clock reads t_ns; an absolute deadline, so a
// loop of these does not drift.
void sleep_until(uint64_t t_ns);
// Return after at least the time asked: a short wait spins, since a sleep's
// wake-up can come tens of microseconds late; a long one sleeps most of the
// way and spins the end; 0 returns at once.
void wait_ms(uint64_t ms);
void wait_us(uint64_t us);

}  // namespace cdev
