// SPDX-License-Identifier: GPL-3.0-or-later
#include "cdev/clock.h"

#include <time.h>

#include <cerrno>

namespace cdev {

namespace {

// A sleep's wake-up comes late by up to about this much, so a wait spins
// through its last stretch (wiringPi spins through waits under 100 us and
// sleeps through longer ones, late).
constexpr uint64_t WAKE_UP_SLACK_NS = 200 * NS_PER_US;

void spin_until(uint64_t t_ns)
{
    while (now_ns() < t_ns) {
    }
}

}  // namespace

uint64_t now_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000 + static_cast<uint64_t>(ts.tv_nsec);
}

void sleep_until(uint64_t t_ns)
{
    const timespec deadline = {static_cast<time_t>(t_ns / 1'000'000'000),
                               static_cast<long>(t_ns % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

void wait_ms(uint64_t ms) { wait_us(ms * 1000); }

void wait_us(uint64_t us)
{
    const uint64_t deadline = now_ns() + us * NS_PER_US;
    if (us * NS_PER_US > WAKE_UP_SLACK_NS)
        sleep_until(deadline - WAKE_UP_SLACK_NS);
    spin_until(deadline);
}

}  // namespace cdev
