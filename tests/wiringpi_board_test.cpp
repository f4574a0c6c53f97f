// SPDX-License-Identifier: GPL-3.0-or-later
// The board's wiringPi half, in process: what the key pins read under each
// pull, the software PWM served on the board's clock, and misuse said aloud.
#include <gtest/gtest.h>
#include <softPwm.h>
#include <wiringPi.h>

#include <cerrno>
#include <string>
#include <vector>

#include "boardsim/session.h"

namespace {

constexpr int KEY0_PIN = 4;
constexpr int BUZZER_PIN = 6;

boardsim::Scenario with_key0_held(uint64_t down_ms, uint64_t up_ms)
{
    boardsim::Scenario s = boardsim::virtual_scenario();
    s.keys.push_back({0, down_ms, up_ms});
    return s;
}

TEST(WiringPiBoard, KeyReadsLowOnlyWhileHeldAndOnlyWithItsPullUp)
{
    const struct {
        const char* name;
        int pud;
        bool held;
        int expected;
    } cases[] = {
        {"pull-up, released", PUD_UP, false, 1},     {"pull-up, held", PUD_UP, true, 0},
        {"no pull, released", PUD_OFF, false, 0},    {"no pull, held", PUD_OFF, true, 0},
        {"pull-down, released", PUD_DOWN, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boardsim::Session board(with_key0_held(10, 20));
        ASSERT_EQ(wiringPiSetup(), 0);
        pinMode(KEY0_PIN, INPUT);
        pullUpDnControl(KEY0_PIN, c.pud);
        delay(c.held ? 15 : 25);
        EXPECT_EQ(digitalRead(KEY0_PIN), c.expected);
    }
}

TEST(WiringPiBoard, ReadsAreTracedOnlyWhenTheValueChanges)
{
    boardsim::Session board(with_key0_held(1, 2));
    wiringPiSetup();
    pinMode(KEY0_PIN, INPUT);
    pullUpDnControl(KEY0_PIN, PUD_UP);
    while (board.now_us() < 3000)
        digitalRead(KEY0_PIN);

    std::vector<int> traced;
    for (const auto& e : board.events("read"))
        traced.push_back(e["value"]);
    EXPECT_EQ(traced, (std::vector<int>{1, 0, 1}));
}

TEST(WiringPiBoard, OutputReadsBackWhatWasWritten)
{
    boardsim::Session board;
    wiringPiSetup();
    pinMode(2, OUTPUT);
    digitalWrite(2, HIGH);
    EXPECT_EQ(digitalRead(2), 1);
    digitalWrite(2, LOW);
    EXPECT_EQ(digitalRead(2), 0);
}

// The PWM's own writes over 24 ms, as (time after creation in us, level).
TEST(WiringPiBoard, SoftPwmDrivesValueOfRangePulsesOfOneHundredMicroseconds)
{
    using Writes = std::vector<std::pair<uint64_t, int>>;
    const struct {
        int value, range;
        Writes expected;
    } cases[] = {
        {0, 100, {{0, 0}, {10000, 0}, {20000, 0}}},
        {30, 100, {{0, 1}, {3000, 0}, {10000, 1}, {13000, 0}, {20000, 1}, {23000, 0}}},
        {100, 100, {{0, 1}, {10000, 1}, {20000, 1}}},
        {10,
         50,
         {{0, 1},
          {1000, 0},
          {5000, 1},
          {6000, 0},
          {10000, 1},
          {11000, 0},
          {15000, 1},
          {16000, 0},
          {20000, 1},
          {21000, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " of " + std::to_string(c.range));
        boardsim::Session board;
        wiringPiSetup();
        ASSERT_EQ(softPwmCreate(BUZZER_PIN, c.value, c.range), 0);
        const uint64_t created_us = board.now_us();
        delay(24);

        Writes writes;
        for (const auto& e : board.events("write")) {
            EXPECT_EQ(e["lib"], "pwm");
            EXPECT_EQ(e["pin"], BUZZER_PIN);
            writes.emplace_back(e["t_us"].get<uint64_t>() - created_us, e["level"].get<int>());
        }
        EXPECT_EQ(writes, c.expected);
        EXPECT_EQ(digitalRead(BUZZER_PIN), c.expected.back().second) << "the PWM made the pin an output";
    }
}

TEST(WiringPiBoard, FailingSetUpCallsReturnNegativeWithTheScenariosErrno)
{
    boardsim::Scenario s = boardsim::virtual_scenario();
    s.wiringpi_setup_errno = EACCES;
    s.softpwm_errno = EAGAIN;
    boardsim::Session board(s);
    errno = 0;
    EXPECT_LT(wiringPiSetup(), 0);
    EXPECT_EQ(errno, EACCES);
    errno = 0;
    EXPECT_LT(softPwmCreate(BUZZER_PIN, 0, 100), 0);
    EXPECT_EQ(errno, EAGAIN);
}

TEST(WiringPiBoard, PinCallsBeforeSetUpOrOffTheBoardAreReportedAsMisuse)
{
    const struct {
        const char* name;
        bool set_up;
        int pin;
        const char* why;
    } cases[] = {
        {"before wiringPiSetup", false, 0, "wiringPiSetup has not succeeded"},
        {"pin 8", true, 8, "no such pin"},
        {"pin -1", true, -1, "no such pin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boardsim::Session board;
        if (c.set_up)
            wiringPiSetup();
        digitalWrite(c.pin, HIGH);
        auto misuse = board.events("pin_misuse");
        ASSERT_EQ(misuse.size(), 1u);
        EXPECT_EQ(misuse[0]["pin"], c.pin);
        EXPECT_NE(misuse[0]["why"].get<std::string>().find(c.why), std::string::npos) << misuse[0]["why"];
    }
}

}  // namespace
