// SPDX-License-Identifier: GPL-3.0-or-later
// key_led as a user meets it: the real binary on the simulated board with
// scripted presses on the virtual clock, its exact output, and the LED writes
// and reads that the trace shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

using boardtest::program;
using boardtest::Run;
using nlohmann::json;

constexpr int LEDS = 4;
constexpr int FIRST_KEY_PIN = 4;
constexpr int PAUSE_US = 500'000;

struct Press {
    int key, down_ms, up_ms;
};

Run run_key_led(const std::vector<Press>& presses, int end_ms)
{
    json keys = json::array();
    for (const Press& p : presses)
        keys.push_back({{"key", p.key}, {"down_ms", p.down_ms}, {"up_ms", p.up_ms}});
    json scenario = {{"clock", "virtual"}, {"end_ms", end_ms}, {"keys", keys}};
    return boardtest::run(program("key_led"), {.scenario = scenario.dump()});
}

std::string lines(const std::vector<int>& keys)
{
    std::string out;
    for (int key : keys)
        out += "press the key : " + std::to_string(key) + "\n";
    return out;
}

// Everything after set-up, which ends at the first read of a key.
std::vector<json> after_setup(const Run& run)
{
    auto first_read =
        std::find_if(run.trace.begin(), run.trace.end(), [](const json& e) { return e["ev"] == "read"; });
    return {first_read, run.trace.end()};
}

// The LED writes after set-up, one group of four per press.
struct Pattern {
    long t_us;
    std::vector<int> pins, levels;
};

std::vector<Pattern> led_patterns(const Run& run)
{
    std::vector<Pattern> patterns;
    for (const json& e : after_setup(run)) {
        if (e["ev"] != "write")
            continue;
        if (patterns.empty() || patterns.back().pins.size() == LEDS)
            patterns.push_back({e["t_us"], {}, {}});
        patterns.back().pins.push_back(e["pin"]);
        patterns.back().levels.push_back(e["level"]);
    }
    return patterns;
}

std::vector<int> lit_alone(int key)
{
    std::vector<int> levels(LEDS, 0);
    levels[key] = 1;
    return levels;
}

const std::vector<int> PINS_IN_ORDER = {0, 1, 2, 3};

TEST(KeyLed, ShortPressGivesOneLineWithTheKeyIndexAndItsLedStaysLit)
{
    for (int key = 0; key < 4; key++) {
        SCOPED_TRACE("key " + std::to_string(key));
        auto run = run_key_led({{key, 100, 300}}, 1500);

        EXPECT_EQ(run.out, lines({key}));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.signal, SIGTERM) << "ended by end_ms; the program never ends by itself";
        auto patterns = led_patterns(run);
        ASSERT_EQ(patterns.size(), 1u) << "the release writes nothing";
        EXPECT_EQ(patterns[0].pins, PINS_IN_ORDER);
        EXPECT_EQ(patterns[0].levels, lit_alone(key));
        std::vector<int> key_reads;
        for (const json& e : run.events("read"))
            if (e["pin"] == FIRST_KEY_PIN + key)
                key_reads.push_back(e["value"]);
        EXPECT_EQ(key_reads, (std::vector<int>{1, 0, 1})) << "released, pressed, and the release was seen";
    }
}

TEST(KeyLed, HeldKeyIsReportedAgainAfterEveryPause)
{
    // Held 1900 ms from 100 ms: found at 100 ms and after each of the three
    // pauses that end while it is still held.
    auto run = run_key_led({{1, 100, 2000}}, 3000);

    EXPECT_EQ(run.out, lines({1, 1, 1, 1}));
    auto pauses = run.events("delay_ms");
    ASSERT_EQ(pauses.size(), 4u);
    for (size_t n = 0; n < pauses.size(); n++) {
        EXPECT_EQ(pauses[n]["value"], 500);
        if (n > 0) {
            long gap = pauses[n]["t_us"].get<long>() - pauses[n - 1]["t_us"].get<long>();
            EXPECT_GE(gap, PAUSE_US);
            EXPECT_LT(gap, PAUSE_US + 100) << "a pass of the scan adds only microseconds";
        }
    }
    for (const Pattern& p : led_patterns(run))
        EXPECT_EQ(p.levels, lit_alone(1));
}

TEST(KeyLed, KeysHeldTogetherTakeTurnsEachLightingOnlyItsOwnLed)
{
    auto run = run_key_led({{0, 100, 2050}, {2, 101, 2050}}, 3000);

    EXPECT_EQ(run.out, lines({0, 2, 0, 2}));
    auto patterns = led_patterns(run);
    ASSERT_EQ(patterns.size(), 4u);
    for (size_t n = 0; n < patterns.size(); n++) {
        SCOPED_TRACE("press " + std::to_string(n));
        EXPECT_EQ(patterns[n].pins, PINS_IN_ORDER);
        EXPECT_EQ(patterns[n].levels, lit_alone(n % 2 ? 2 : 0));
        if (n > 0) {
            EXPECT_GE(patterns[n].t_us - patterns[n - 1].t_us, PAUSE_US) << "each lit for the pause";
        }
    }
}

TEST(KeyLed, PressWhollyInsideAPauseIsNotSeen)
{
    // Key 0 is found at 100 ms and the pause runs to 600 ms; key 3 is down
    // from 250 to 550 ms only.
    auto run = run_key_led({{0, 100, 200}, {3, 250, 550}}, 1500);

    EXPECT_EQ(run.out, lines({0}));
    for (const json& e : run.events("read"))
        if (e["pin"] == FIRST_KEY_PIN + 3) {
            EXPECT_EQ(e["value"], 1) << "key 3 never read as pressed";
        }
}

TEST(KeyLed, SetsUpPairByPairAndScansWithoutPauseWhileNoKeyIsPressed)
{
    auto run = run_key_led({}, 50);

    std::vector<json> head;
    for (const json& e : run.trace) {
        if (e["ev"] == "read")
            break;
        json event = e;
        event.erase("t_us");
        head.push_back(event);
    }
    std::vector<json> expected = {{{"ev", "wpi_setup"}, {"ok", true}}};
    for (int i = 0; i < 4; i++) {
        expected.push_back({{"ev", "pin_mode"}, {"pin", i}, {"value", 1}});
        expected.push_back({{"ev", "write"}, {"lib", "wpi"}, {"pin", i}, {"level", 0}});
        expected.push_back({{"ev", "pin_mode"}, {"pin", FIRST_KEY_PIN + i}, {"value", 0}});
        expected.push_back({{"ev", "pud"}, {"pin", FIRST_KEY_PIN + i}, {"value", 2}});
    }
    EXPECT_EQ(head, expected) << "LED i dark and key i pulled up, before pair i + 1";

    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.signal, SIGTERM);
    std::vector<json> rest = after_setup(run);
    ASSERT_EQ(rest.size(), 5u) << "each key read released once, then nothing changes until the end";
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(rest[k]["ev"], "read");
        EXPECT_EQ(rest[k]["pin"], FIRST_KEY_PIN + k);
        EXPECT_EQ(rest[k]["value"], 1);
    }
    EXPECT_EQ(rest[4]["ev"], "end");
}

TEST(KeyLed, FailedSetupReportsTheSystemsReasonWithStatusOneAndTouchesNoPin)
{
    const struct {
        const char* name;
        int code;
    } cases[] = {{"EACCES", EACCES}, {"ENOMEM", ENOMEM}, {"EPERM", EPERM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json scenario = {{"clock", "virtual"},
                         {"keys", {{{"key", 0}, {"down_ms", 0}, {"up_ms", 1000}}}},
                         {"wiringpi", {{"setup", c.name}}}};
        auto run = boardtest::run(program("key_led"), {.scenario = scenario.dump()});

        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string("Unable to open serial device: ") + std::strerror(c.code) + "\n");
        ASSERT_EQ(run.trace.size(), 1u) << "nothing after the failed set-up";
        EXPECT_EQ(run.trace[0]["ev"], "wpi_setup");
        EXPECT_EQ(run.trace[0]["ok"], false);
        EXPECT_EQ(run.trace[0]["errno"], c.name);
    }
}

}  // namespace
