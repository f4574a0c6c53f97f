// SPDX-License-Identifier: GPL-3.0-or-later
#include "cdev/clock.h"

#include "posix/clock.h"

namespace cdev {

namespace {

// A sleep's wake-up comes late by up to about this much, so a wait spins
// through its last stretch (wiringPi spins through waits under 100 us and
// sleeps through longer ones, late).
constexpr uint64_t WAKE_UP_SLACK_NS = 200 * posix::NS_PER_US;

}  // namespace

void wait_ms(uint64_t ms) { wait_us(ms * 1000); }

void wait_us(uint64_t us)
{
    posix::wait_until(posix::monotonic_ns() + us * posix::NS_PER_US, WAKE_UP_SLACK_NS);
}

}  // namespace cdev
