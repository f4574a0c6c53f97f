// SPDX-License-Identifier: GPL-3.0-or-later
// What the wiringPi calls mean to every back end where it is more than a
// table: pins off the board, the software PWM's timing.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "board/soft_pwm.h"
#include "board/wiring.h"

namespace {

TEST(BoardCalls, WiringPiPinsOffTheBoardHaveNoLine)
{
    // -1 is the wiring table's mark for a part named by BCM number only.
    for (int pin : {-1, 8, 10, 64}) {
        SCOPED_TRACE("pin " + std::to_string(pin));
        EXPECT_EQ(board::bcm_line(pin), std::nullopt);
    }
}

// The library's own pauses, from its unsigned arithmetic: a value outside
// the range is not held to it, so one pause wraps round to about 71 minutes.
TEST(BoardCalls, SoftPwmTakesTheValueAsGivenAndRefusesARangeBelowOne)
{
    const struct {
        int value, range;
        uint32_t high_us, low_us;
        bool writes_high, writes_low;
    } cases[] = {
        {0, 100, 0, 10'000, false, true},
        {30, 100, 3'000, 7'000, true, true},
        {100, 100, 10'000, 0, true, false},
        {1, 1, 100, 0, true, false},
        {-5, 100, 4'294'966'796, 10'500, true, true},
        {150, 100, 15'000, 4'294'962'296, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " of " + std::to_string(c.range));
        const auto pwm = board::soft_pwm(c.value, c.range);
        ASSERT_TRUE(pwm);
        EXPECT_EQ(pwm->high_us(), c.high_us);
        EXPECT_EQ(pwm->low_us(), c.low_us);
        EXPECT_EQ(pwm->writes_high(), c.writes_high);
        EXPECT_EQ(pwm->writes_low(), c.writes_low);
    }
    for (const auto& [value, range] : {std::pair{0, 0}, {0, -100}, {0, 1 << 30}, {1 << 30, 1 << 30}}) {
        SCOPED_TRACE(std::to_string(value) + " of " + std::to_string(range));
        EXPECT_EQ(board::soft_pwm(value, range), std::nullopt);
    }
}

}  // namespace
