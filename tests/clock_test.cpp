// SPDX-License-Identifier: GPL-3.0-or-later
// The monotonic clock's waits that the simulated board and the
// character-device library share: never shorter than asked.
#include <gtest/gtest.h>

#include <string>

#include "cdev/clock.h"
#include "posix/clock.h"

namespace {

TEST(CdevClock, WaitsAreNeverShorterThanAsked)
{
    for (uint64_t us : {0, 1, 5, 50, 99, 100, 150, 1000, 2500}) {
        SCOPED_TRACE(std::to_string(us) + " us");
        for (int n = 0; n < 20; n++) {
            const uint64_t start = posix::monotonic_ns();
            cdev::wait_us(us);
            EXPECT_GE(posix::monotonic_ns() - start, us * posix::NS_PER_US);
        }
    }
    for (uint64_t ms : {0, 1, 3}) {
        SCOPED_TRACE(std::to_string(ms) + " ms");
        const uint64_t start = posix::monotonic_ns();
        cdev::wait_ms(ms);
        EXPECT_GE(posix::monotonic_ns() - start, ms * posix::NS_PER_MS);
    }
}

TEST(MonotonicClock, WaitUntilEndsAtItsDeadlineWhateverItSpins)
{
    for (uint64_t spin_ns : {uint64_t{0}, 200 * posix::NS_PER_US, posix::NS_PER_MS}) {
        for (uint64_t wait_ns : {uint64_t{0}, 100 * posix::NS_PER_US, 3 * posix::NS_PER_MS}) {
            SCOPED_TRACE("spin " + std::to_string(spin_ns) + " ns, wait " + std::to_string(wait_ns) + " ns");
            const uint64_t deadline = posix::monotonic_ns() + wait_ns;
            posix::wait_until(deadline, spin_ns);
            EXPECT_GE(posix::monotonic_ns(), deadline);
        }
    }
}

TEST(MonotonicClock, SleepUntilAPastDeadlineReturnsAtOnce)
{
    const uint64_t start = posix::monotonic_ns();
    posix::sleep_until(start - posix::NS_PER_MS);
    // A past deadline taken for a span would sleep for the clock's whole
    // reading (hours since boot) or, wrapped, for centuries; a loaded
    // machine's delay is nothing like either.
    EXPECT_LT(posix::monotonic_ns() - start, 10 * posix::NS_PER_S);
}

}  // namespace
