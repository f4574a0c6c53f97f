// SPDX-License-Identifier: GPL-3.0-or-later
// Both libraries' delay calls, on the monotonic clock: never shorter than
// asked.
#pragma once

#include <cstdint>

namespace cdev {

// Return after at least the time asked: a short wait spins, since a sleep's
// wake-up can come tens of microseconds late; a long one sleeps most of the
// way and spins the end; 0 returns at once.
void wait_ms(uint64_t ms);
void wait_us(uint64_t us);

}  // namespace cdev
