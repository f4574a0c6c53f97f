// SPDX-License-Identifier: GPL-3.0-or-later
// buz_sweep as a user meets it: the real binary on the simulated board, on the
// virtual clock; the trace gives the exact square wave it drove.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

using boardtest::program;
using boardtest::Run;
using nlohmann::json;

constexpr int BUZZER_PIN = 6;

Run run_buz_sweep(const json& wiringpi = json::object())
{
    json scenario = {{"clock", "virtual"}};
    if (!wiringpi.empty())
        scenario["wiringpi"] = wiringpi;
    return boardtest::run(program("buz_sweep"), {.scenario = scenario.dump()});
}

// The writes in the program's thread (its own and wiringPi's there) and its
// delays, without times.
std::vector<json> own_writes_and_delays(const Run& run)
{
    std::vector<json> steps;
    for (json e : run.trace) {
        if ((e["ev"] == "write" && e["lib"] == "wpi") || e["ev"] == "delay_us") {
            e.erase("t_us");
            steps.push_back(e);
        }
    }
    return steps;
}

json write(int level) { return {{"ev", "write"}, {"lib", "wpi"}, {"pin", BUZZER_PIN}, {"level", level}}; }
json wait_us(int us) { return {{"ev", "delay_us"}, {"value", us}}; }

TEST(BuzSweep, PlaysTwoHundredCyclesOfGrowingHalfPeriodThenWritesHighOnceMore)
{
    auto run = run_buz_sweep();

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    std::vector<json> expected = {write(0)};  // softPwmCreate's clear, in the program's thread
    for (int half_period = 0; half_period < 200; half_period++)
        expected.insert(expected.end(), {write(0), wait_us(half_period), write(1), wait_us(half_period)});
    expected.push_back(write(1));
    EXPECT_EQ(own_writes_and_delays(run), expected);
}

TEST(BuzSweep, LastsTheSumOfItsDelaysPlusItsCalls)
{
    auto run = run_buz_sweep();

    auto writes = run.events("write");
    std::erase_if(writes, [](const json& e) { return e["lib"] != "wpi"; });
    ASSERT_GE(writes.size(), 2u);
    writes.erase(writes.begin());  // softPwmCreate's clear, before the sweep
    long sweep_us = writes.back()["t_us"].get<long>() - writes.front()["t_us"].get<long>();
    const long delays_us = 2L * (199 * 200 / 2);  // 39.8 ms
    EXPECT_GE(sweep_us, delays_us);
    EXPECT_LE(sweep_us, delays_us + 800 + 10) << "800 calls of 1 us on the virtual clock";
}

TEST(BuzSweep, PutsTheBuzzerUnderSoftPwmAtZeroOfHundredAndSetsNoPinModeItself)
{
    auto run = run_buz_sweep();

    ASSERT_GE(run.trace.size(), 2u);
    json setup = run.trace[0], create = run.trace[1];
    setup.erase("t_us");
    create.erase("t_us");
    EXPECT_EQ(setup, json({{"ev", "wpi_setup"}, {"ok", true}}));
    EXPECT_EQ(
        create,
        json({{"ev", "softpwm_create"}, {"ok", true}, {"pin", BUZZER_PIN}, {"value", 0}, {"range", 100}}));
    EXPECT_TRUE(run.events("pin_mode").empty());
    EXPECT_TRUE(run.events("pin_misuse").empty()) << "the soft PWM made the pin usable as an output";
}

TEST(BuzSweep, FailedSetUpStepReportsTheSystemsReasonWithStatusOneAndWritesNothing)
{
    const struct {
        const char* name;
        json wiringpi;
        int code;
        const char* message;
        bool pwm_attempted;
    } cases[] = {
        {"wiringPiSetup", {{"setup", "EACCES"}}, EACCES, "Unable to open device: ", false},
        {"softPwmCreate", {{"softpwm", "EAGAIN"}}, EAGAIN, "Unable to open pwm  device: ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = run_buz_sweep(c.wiringpi);

        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.message + std::string(std::strerror(c.code)) + "\n");
        EXPECT_TRUE(run.events("write").empty()) << "neither the program nor a PWM wrote the pin";
        EXPECT_TRUE(run.events("delay_us").empty());
        auto created = run.events("softpwm_create");
        ASSERT_EQ(created.size(), c.pwm_attempted ? 1u : 0u);
        if (c.pwm_attempted) {
            EXPECT_EQ(created[0]["ok"], false);
            EXPECT_EQ(created[0]["errno"], "EAGAIN");
        }
    }
}

}  // namespace
