// SPDX-License-Identifier: GPL-3.0-or-later
// The monotonic clock in nanoseconds, and waits on it that never end early.
#pragma once

#include <time.h>

#include <cerrno>
#include <cstdint>

namespace posix {

inline constexpr uint64_t NS_PER_US = 1000;
inline constexpr uint64_t NS_PER_MS = 1000 * NS_PER_US;
inline constexpr uint64_t NS_PER_S = 1000 * NS_PER_MS;

constexpr timespec to_timespec(uint64_t ns)
{
    return {static_cast<time_t>(ns / NS_PER_S), static_cast<long>(ns % NS_PER_S)};
}

inline uint64_t monotonic_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * NS_PER_S + static_cast<uint64_t>(ts.tv_nsec);
}

// An absolute deadline, so a loop of these does not drift; one already past
// returns at once.
inline void sleep_until(uint64_t t_ns)
{
    const timespec deadline = to_timespec(t_ns);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

inline void spin_until(uint64_t t_ns)
{
    while (monotonic_ns() < t_ns) {
    }
}

// A sleep's wake-up comes late, so the last spin_ns before t_ns are spun: the
// wait ends at t_ns, never before and hardly after.
inline void wait_until(uint64_t t_ns, uint64_t spin_ns)
{
    if (t_ns > monotonic_ns() + spin_ns)
        sleep_until(t_ns - spin_ns);
    spin_until(t_ns);
}

}  // namespace posix
