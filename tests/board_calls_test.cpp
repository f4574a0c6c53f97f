// SPDX-License-Identifier: GPL-3.0-or-later
// What the wiringPi calls mean to every back end where it is more than a
// table: pins off the board, the software PWM's timing.
#include <gtest/gtest.h>

#include <string>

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

TEST(BoardCalls, SoftPwmValueIsClampedToItsRangeAndARangeBelowOneRefused)
{
    const struct {
        int value, range;
        uint64_t high_ns, period_ns;
        bool writes_high, writes_low;
    } cases[] = {
        {0, 100, 0, 10'000'000, false, true},
        {30, 100, 3'000'000, 10'000'000, true, true},
        {100, 100, 10'000'000, 10'000'000, true, false},
        {-5, 100, 0, 10'000'000, false, true},
        {150, 100, 10'000'000, 10'000'000, true, false},
        {1, 1, 100'000, 100'000, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " of " + std::to_string(c.range));
        const auto pwm = board::soft_pwm(c.value, c.range);
        ASSERT_TRUE(pwm);
        EXPECT_EQ(pwm->high_ns(), c.high_ns);
        EXPECT_EQ(pwm->period_ns(), c.period_ns);
        EXPECT_EQ(pwm->writes_high(), c.writes_high);
        EXPECT_EQ(pwm->writes_low(), c.writes_low);
    }
    EXPECT_EQ(board::soft_pwm(0, 0), std::nullopt);
    EXPECT_EQ(board::soft_pwm(0, -100), std::nullopt);
}

}  // namespace
