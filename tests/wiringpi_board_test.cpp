// SPDX-License-Identifier: GPL-3.0-or-later
// The board's wiringPi half, in process: what the key pins read under each
// pull, the software PWM served on the board's clock, and misuse said aloud.
#include <gtest/gtest.h>
#include <softPwm.h>
#include <wiringPi.h>

#include <cerrno>
#include <string>
#include <utility>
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

using Writes = std::vector<std::pair<uint64_t, int>>;

// The library's writes to the pin from lib's thread ("pwm" its PWM thread's,
// "wpi" those it makes in the program's), as (time after softPwmCreate's call
// in us, level).
Writes writes_of(const boardsim::Session& board, const char* lib)
{
    const uint64_t created_us = board.events("softpwm_create").at(0)["t_us"];
    Writes writes;
    for (const auto& e : board.events("write")) {
        EXPECT_EQ(e["pin"], BUZZER_PIN);
        if (e["lib"] == lib)
            writes.emplace_back(e["t_us"].get<uint64_t>() - created_us, e["level"].get<int>());
    }
    return writes;
}

// As the library: the pin cleared at creation, in the program's thread; then
// each half of a period the PWM thread's write (a call, 1 us on the virtual clock) and its pause from the
// write's end, so a period of two writes is 2 us longer than its pulses. A
// value out of range is kept: one pause is then about 71 minutes long.
TEST(WiringPiBoard, SoftPwmPausesValueAndRangeMinusValuePulsesOfOneHundredMicrosecondsAfterItsWrites)
{
    const struct {
        int value, range;
        Writes expected;
    } cases[] = {
        {0, 100, {{1, 0}, {10002, 0}, {20003, 0}}},
        {30, 100, {{1, 1}, {3002, 0}, {10003, 1}, {13004, 0}, {20005, 1}, {23006, 0}}},
        {100, 100, {{1, 1}, {10002, 1}, {20003, 1}}},
        {10,
         50,
         {{1, 1},
          {1002, 0},
          {5003, 1},
          {6004, 0},
          {10005, 1},
          {11006, 0},
          {15007, 1},
          {16008, 0},
          {20009, 1},
          {21010, 0}}},
        {150, 100, {{1, 1}, {15002, 0}}},
        {-5, 100, {{1, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " of " + std::to_string(c.range));
        boardsim::Session board;
        wiringPiSetup();
        ASSERT_EQ(softPwmCreate(BUZZER_PIN, c.value, c.range), 0);
        delay(24);
        EXPECT_EQ(board.events("delay_ms").at(0)["t_us"].get<uint64_t>() -
                      board.events("softpwm_create").at(0)["t_us"].get<uint64_t>(),
                  1001u)
            << "one delay(1) while the thread starts, then the next call's cost";

        EXPECT_EQ(writes_of(board, "wpi"), (Writes{{0, 0}})) << "the clear at creation";
        EXPECT_EQ(writes_of(board, "pwm"), c.expected);
        EXPECT_EQ(digitalRead(BUZZER_PIN), c.expected.back().second) << "the PWM made the pin an output";
    }
}

// pinMode stops the PWM on its pin, as the library's softPwmStop: one write
// low, none after it, and the pin free for another.
TEST(WiringPiBoard, PinModeOnThePwmsPinStopsItWithOneWriteLow)
{
    for (int mode : {OUTPUT, INPUT}) {
        SCOPED_TRACE(mode == OUTPUT ? "OUTPUT" : "INPUT");
        boardsim::Session board;
        wiringPiSetup();
        ASSERT_EQ(softPwmCreate(BUZZER_PIN, 30, 100), 0);
        delay(5);
        const uint64_t stopped_us =
            board.now_us() + 1 - board.events("softpwm_create").at(0)["t_us"].get<uint64_t>();
        pinMode(BUZZER_PIN, mode);
        delay(30);

        EXPECT_EQ(writes_of(board, "pwm"), (Writes{{1, 1}, {3002, 0}}));
        EXPECT_EQ(writes_of(board, "wpi"), (Writes{{0, 0}, {stopped_us, 0}})) << "the clear, then the stop's";
        EXPECT_EQ(softPwmCreate(BUZZER_PIN, 30, 100), 0) << "the pin is free again";
    }
}

// softPwmCreate's -1, as the library gives it: errno as it was; the board
// says why.
TEST(WiringPiBoard, SoftPwmCreateRefusesARangeBelowOneAndASecondPwmOnThePin)
{
    const struct {
        const char* name;
        int range;
        bool second;
        const char* why;
    } cases[] = {
        {"range 0", 0, false, "range must be 1 or more"},
        {"range -1", -1, false, "range must be 1 or more"},
        {"a second PWM", 100, true, "serves the pin already"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boardsim::Session board;
        wiringPiSetup();
        if (c.second) {
            ASSERT_EQ(softPwmCreate(BUZZER_PIN, 0, 100), 0);
        }
        errno = ENOTTY;
        EXPECT_EQ(softPwmCreate(BUZZER_PIN, 0, c.range), -1);
        EXPECT_EQ(errno, ENOTTY);
        auto misuse = board.events("pin_misuse");
        ASSERT_EQ(misuse.size(), 1u);
        EXPECT_NE(misuse[0]["why"].get<std::string>().find(c.why), std::string::npos) << misuse[0]["why"];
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
