// SPDX-License-Identifier: GPL-3.0-or-later
// The scenario parser's refusals, in process: each names the field and the
// fault on one short line of printable ASCII. That the board prints it, with
// the file's name, and ends the program is the board's tests'.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "boardsim/scenario.h"
#include "program_runner.h"

namespace {

// A file of the fuzzer's seed corpus, which holds some of these refusals.
std::string corpus_file(const std::string& name)
{
    return boardtest::read_file(std::filesystem::path(SCENARIO_CORPUS) / name);
}

TEST(ScenarioParser, RefusalNamesFieldAndFaultOnOnePrintableLine)
{
    const std::string long_key(1 << 20, 'k');
    const std::string kept(40, 'k');  // of each end of a long key
    const struct {
        std::string scenario;
        std::string fault;
    } cases[] = {
        {"{\"clock\": ", "not valid JSON"},
        {R"({"clok": "virtual"})", "clok: unknown field"},
        // A field named "" is named as the file spells it.
        {R"({"": 1})", "\"\": unknown field"},
        {R"({"gyro": {"": 1}})", "gyro.\"\": unknown field"},
        {R"({"": 1, "": 2})", "\"\": duplicated field"},
        {R"({"": {"end_ms": 1e400}})", "\"\".end_ms: number out of range"},
        {R"({"gyro": {"miso": 7}})", "gyro.miso: must be 0 or 255"},
        {R"({"gyro": {"samples": [[0, 0, 40000]]}})", "gyro.samples[0]: out of range -32768..32767"},
        {R"({"bcm2835": {"init": "maybe"}})", "bcm2835.init: must be \"ok\" or \"fail\""},
        {R"({"keys": [{"key": 4, "down_ms": 0, "up_ms": 10}]})", "keys[0].key: out of range 0..3"},
        {R"({"wiringpi": {"setup": "ENOPE"}})", "wiringpi.setup: must be \"ok\" or an errno name"},
        {R"({"soc": "bcm2712"})", "soc: must be one of \"bcm2835\", \"bcm2837\", \"bcm2711\""},
        {R"({"soc": 2835})", "soc: must be a string"},
        // Numbers no double holds, named by their field.
        {corpus_file("broken-overflow.json"), "end_ms: number out of range"},
        {corpus_file("broken-overflow-nested.json"), "gyro.samples[1][1]: number out of range"},
        // A field given twice is refused, whichever copy is valid.
        {corpus_file("broken-duplicate.json"), "clock: duplicated field"},
        {R"({"keys": [{"key": 0, "down_ms": 0, "up_ms": 5, "up_ms": 9}]})",
         "keys[0].up_ms: duplicated field"},
        {corpus_file("broken-nul.json"), "not valid JSON: a NUL byte at byte 3"},
        {R"([[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]])",
         "[0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0]: nested deeper"},
        // The file's own text is quoted escaped and shortened.
        {corpus_file("broken-escaped-key.json"), "a\\x0Ab\\x1B[31m: unknown field"},
        {"{\"" + long_key + "\": 1}", kept + "..." + kept + ": unknown field"},
        {"{\"gyro\": \"" + long_key + "\\q\"}", "not valid JSON: parse error at line 1, column"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario.substr(0, 80));
        try {
            boardsim::parse_scenario(c.scenario);
            ADD_FAILURE() << "accepted";
        } catch (const boardsim::ScenarioError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind(c.fault, 0), 0u) << message.substr(0, 300);
            EXPECT_LT(message.size(), 300u) << "a line to read";
            EXPECT_TRUE(std::all_of(message.begin(), message.end(), [](char ch) {
                return ch >= ' ' && ch <= '~';
            })) << "one line, printable: nothing reaches the terminal as a control";
        }
    }
}

}  // namespace
