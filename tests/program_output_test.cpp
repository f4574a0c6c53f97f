// SPDX-License-Identifier: GPL-3.0-or-later
// The endless programs' standard output in a file or a pipe, on the real
// clock: each line is there as soon as the program has printed it, so a kill
// from the terminal or a service manager loses none of them.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "program_runner.h"

namespace {

using boardtest::program;
using boardtest::run;

// 100 still readings for the bias, then a steady x rate: 800 counts at
// 8.75 mdps are 7 dps, so the bias is 7 dps and 1600 counts report 0.07.
std::string gyro_scenario()
{
    std::string samples;
    for (int n = 0; n < 100; n++)
        samples += "[800, -400, 0], ";
    return R"({"clock": "real", "gyro": {"samples": [)" + samples + "[1600, -400, 8]]}}";
}

const std::string GYRO_START = "\rl3f4200D ID ..\r\n"
                               "\r\n******In the initialization!  Do not move the module!!******\r\n"
                               "bet0=7.000000 rad/s\r\n"
                               "bet1=-3.500000 rad/s\r\n"
                               "bet2=0.000000 rad/s\r\n"
                               "\r\n*************************************************\r\n";
const std::string GYRO_REPORT = "\r\n******  L3G4200D  ******\r\n"
                                "x=0.070000 rad/s\r\n"
                                "y=0.000000 rad/s\r\n"
                                "z=0.000000 rad/s\r\n";

// How many whole copies of unit text holds after start, or -1 when it holds
// anything else (a cut line, a lost one).
int repeats(const std::string& text, const std::string& start, const std::string& unit)
{
    if (text.compare(0, start.size(), start) != 0)
        return -1;
    int count = 0;
    for (size_t at = start.size(); at < text.size(); at += unit.size(), count++)
        if (text.compare(at, unit.size(), unit) != 0)
            return -1;
    return count;
}

TEST(ProgramOutput, ReachesAFileOrAPipeLineByLineAndSurvivesTheKill)
{
    const struct {
        const char* program;
        std::string scenario;
        std::string start;  // printed once
        std::string unit;   // then repeated, one copy before each pause
    } programs[] = {
        // The kill lands in the second's pause after the first report.
        {"gyro_rate", gyro_scenario(), GYRO_START, GYRO_REPORT},
        // Key 1 held: a line, then half a second's pause, again and again.
        {"key_led", R"({"clock": "real", "keys": [{"key": 1, "down_ms": 0, "up_ms": 3600000}]})", "",
         "press the key : 1\n"},
    };
    for (const auto& p : programs)
        for (bool to_file : {true, false})
            for (int sig : {SIGTERM, SIGINT}) {
                SCOPED_TRACE(std::string(p.program) + (to_file ? " > file, " : " | pipe, ") + strsignal(sig));
                auto result = run(program(p.program), {.scenario = p.scenario,
                                                       .out_to_file = to_file,
                                                       .stop_on = boardtest::StopOn{p.start + p.unit, sig},
                                                       .timeout = std::chrono::seconds(10)});
                EXPECT_TRUE(result.stopped) << "the first lines came while the program ran";
                EXPECT_EQ(result.signal, sig);
                EXPECT_EQ(result.err, "");
                EXPECT_GE(repeats(result.out, p.start, p.unit), 1) << result.out;
            }
}

}  // namespace
