// SPDX-License-Identifier: GPL-3.0-or-later
// What the wiringPi calls mean to every back end: the board's wiring by
// wiringPi pin, pulls and modes, the software PWM's timing.
#include <gtest/gtest.h>
#include <wiringPi.h>

#include <string>

#include "board/wiring.h"
#include "board/wiringpi_calls.h"

namespace {

TEST(BoardCalls, WiringPiPinsZeroToSevenAreTheBcmLinesWiringPiNamesAndNoOtherPinIs)
{
    const unsigned wiringpi_lines[] = {17, 18, 27, 22, 23, 24, 25, 4};
    for (int pin = 0; pin < 8; pin++) {
        SCOPED_TRACE("pin " + std::to_string(pin));
        EXPECT_EQ(board::bcm_line(pin), wiringpi_lines[pin]);
    }
    for (int pin : {-1, 8, 10, 64}) {
        SCOPED_TRACE("pin " + std::to_string(pin));
        EXPECT_EQ(board::bcm_line(pin), std::nullopt);
    }
}

TEST(BoardCalls, EachPartSitsOnTheLineTheBoardWiresItTo)
{
    const struct {
        board::Part part;
        int index;
        int wiringpi_pin;
        const char* name;
    } cases[] = {
        {board::Part::Led, 0, 0, "LED0"},      {board::Part::Led, 3, 3, "LED3"},
        {board::Part::Key, 0, 4, "KEY0"},      {board::Part::Key, 3, 7, "KEY3"},
        {board::Part::Buzzer, 0, 6, "BUZZER"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const board::Wire& w = board::wire(c.part, c.index);
        EXPECT_EQ(w.wiringpi_pin, c.wiringpi_pin);
        EXPECT_EQ(board::name(w), c.name);
    }
    EXPECT_EQ(board::wire(board::Part::GyroChipSelect).bcm_line, 8u);
    EXPECT_EQ(board::wire(board::Part::Buzzer).bcm_line, board::wire(board::Part::Key, 2).bcm_line);
}

TEST(BoardCalls, PullsAndModesMeanABiasAndADirectionOrNothing)
{
    EXPECT_EQ(board::bias(PUD_OFF), board::Bias::Disabled);
    EXPECT_EQ(board::bias(PUD_DOWN), board::Bias::PullDown);
    EXPECT_EQ(board::bias(PUD_UP), board::Bias::PullUp);
    EXPECT_EQ(board::bias(3), std::nullopt);
    EXPECT_EQ(board::bias(-1), std::nullopt);
    EXPECT_EQ(board::direction(INPUT), board::Direction::Input);
    EXPECT_EQ(board::direction(OUTPUT), board::Direction::Output);
    EXPECT_EQ(board::direction(2), std::nullopt) << "PWM_OUTPUT is no GPIO line's";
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
