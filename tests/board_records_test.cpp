// SPDX-License-Identifier: GPL-3.0-or-later
// The board's trace and waveform as a user meets them: a file that cannot be
// written ends the run with one line and status 2, and a killed run leaves
// records that are whole up to the program's last call.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

using boardtest::program;
using boardtest::read_file;
using boardtest::run;
using boardtest::StopOn;

const char* const GYRO_50_MS = R"({"clock": "virtual", "end_ms": 50})";

// Every line of a JSON Lines file, each of which must parse and end in a newline.
std::vector<nlohmann::json> whole_lines(const std::filesystem::path& file)
{
    const std::string text = read_file(file);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "the last line is whole";
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(nlohmann::json::parse(line));
    return lines;
}

TEST(BoardRecords, RecordThatCannotBeCreatedStopsTheProgramAtItsFirstCall)
{
    boardtest::TempDir dir;
    const std::string missing = (dir.path() / "missing" / "out").string();
    const struct {
        std::string variable, path, fault;
    } cases[] = {
        {"BOARDSIM_TRACE", dir.path().string(),
         "cannot write trace " + dir.path().string() + ": Is a directory"},
        {"BOARDSIM_TRACE", missing, "cannot write trace " + missing + ": No such file or directory"},
        {"BOARDSIM_VCD", missing, "cannot write waveform " + missing + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable + "=" + c.path);
        auto result = run(program("gyro_rate"), {.scenario = GYRO_50_MS, .env = {c.variable + "=" + c.path}});
        EXPECT_EQ(result.err, "boardsim: " + c.fault + "\n");
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "") << "stopped before the program could print";
    }
}

TEST(BoardRecords, RecordThatFailsLaterEndsTheRunWithStatus2AndKeepsTheOutput)
{
    const std::string full_trace = "boardsim: cannot write trace /dev/full: No space left on device\n";
    const std::string init_fail =
        "bcm2835_init: Unable to open /dev/mem: Permission denied (simulated board)\n";
    const struct {
        const char* name;
        std::string scenario;
        std::string env;
        std::string err;
    } cases[] = {
        {"trace, at end_ms", GYRO_50_MS, "BOARDSIM_TRACE=/dev/full", full_trace},
        {"waveform, at end_ms", GYRO_50_MS, "BOARDSIM_VCD=/dev/full",
         "boardsim: cannot write waveform /dev/full: No space left on device\n"},
        {"trace, at the program's own exit with status 1",
         R"({"clock": "virtual", "bcm2835": {"init": "fail"}})", "BOARDSIM_TRACE=/dev/full",
         init_fail + full_trace},
        // The real clock writes before its first wait, so the run ends there
        // rather than going on for ever over a lost record.
        {"trace, real clock", R"({"clock": "real"})", "BOARDSIM_TRACE=/dev/full", full_trace},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = run(program("gyro_rate"), {.scenario = c.scenario, .env = {c.env}});
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.status, 2);
        if (c.scenario == GYRO_50_MS) {
            auto recorded = run(program("gyro_rate"), {.scenario = c.scenario});
            EXPECT_EQ(result.out, recorded.out) << "what the program printed is kept";
        }
    }
}

TEST(BoardRecords, TraceAndWaveformOnOneFileAreRefusedAndNeitherIsTouched)
{
    boardtest::TempDir dir;
    const auto record = dir.path() / "record";
    boardtest::write_file(record, "kept\n");
    std::filesystem::create_directory_symlink(dir.path(), dir.path() / "link");
    const std::string other_spellings[] = {record.string(), (dir.path() / "link" / "record").string(),
                                           (dir.path() / "absent" / ".." / "record").string()};
    for (const auto& vcd : other_spellings) {
        SCOPED_TRACE(vcd);
        auto result =
            run(program("gyro_rate"), {.scenario = GYRO_50_MS,
                                       .env = {"BOARDSIM_TRACE=" + record.string(), "BOARDSIM_VCD=" + vcd}});
        EXPECT_EQ(result.err,
                  "boardsim: BOARDSIM_TRACE and BOARDSIM_VCD name the same file: " + record.string() + "\n");
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(read_file(record), "kept\n");
    }
}

// key_led on the real clock with key 0 held: it lights LED 0 and pauses
// 500 ms, again and again. The kill comes as the first pause starts, once the
// line and the pause's record are out, however slowly the program started.
TEST(BoardRecords, KilledRunLeavesRecordsWholeUpToItsLastCall)
{
    const int signals[] = {SIGINT, SIGTERM, SIGKILL};
    for (int sig : signals) {
        SCOPED_TRACE(strsignal(sig));
        auto result =
            run(program("key_led"),
                {.scenario = R"({"keys": [{"key": 0, "down_ms": 0, "up_ms": 3600000}]})",
                 .waveform = true,
                 .stop_on = StopOn{
                     .out = "press the key : 0\n", .signal = sig, .trace_text = R"("ev":"delay_ms")"}});
        ASSERT_TRUE(result.stopped);
        EXPECT_EQ(result.signal, sig);

        const auto trace = whole_lines(result.trace_file);
        ASSERT_GE(trace.size(), 5u);
        EXPECT_EQ(trace.back()["ev"], "delay_ms") << "written before the pause the kill found";
        for (int led = 0; led < 4; led++) {
            SCOPED_TRACE(led);
            const auto& write = trace[trace.size() - 5 + static_cast<size_t>(led)];
            EXPECT_EQ(write["ev"], "write");
            EXPECT_EQ(write["pin"], led);
            EXPECT_EQ(write["level"], led == 0 ? 1 : 0) << "LED 0 lit alone before the pause";
        }

        const std::string vcd = read_file(result.waveform);
        ASSERT_FALSE(vcd.empty());
        EXPECT_EQ(vcd.back(), '\n');
        // The last sample as sigrok reads the file: LED 0 lit, key 0 held
        // low, the other keys pulled up.
        const std::string csv = boardtest::host_output("sigrok-cli -I vcd:compress=1000 -i '" +
                                                       result.waveform.string() + "' -O csv");
        const std::string last = csv.substr(csv.rfind('\n', csv.size() - 2) + 1);
        EXPECT_EQ(last, "1,0,0,0,0,1,1,1\n");
    }
}

// On the virtual clock the records are written in batches as the program
// runs; a kill while it writes one waits until the batch is in. (SIGKILL
// cannot be held off: one landing inside the write may still cut it.) The
// kill comes once the first batch is there, however slow the machine.
TEST(BoardRecords, KilledVirtualRunLeavesAWholeTrace)
{
    constexpr auto BATCH_BYTES = std::uintmax_t{64} * 1024;
    const int signals[] = {SIGINT, SIGTERM};
    for (int sig : signals) {
        SCOPED_TRACE(strsignal(sig));
        auto result = run(program("gyro_rate"),
                          {.scenario = R"({"clock": "virtual"})",
                           .stop_on = StopOn{.out = "", .signal = sig, .trace_bytes = BATCH_BYTES}});
        ASSERT_TRUE(result.stopped);
        EXPECT_EQ(result.signal, sig);
        EXPECT_GE(read_file(result.trace_file).size(), BATCH_BYTES);
        whole_lines(result.trace_file);
    }
}

}  // namespace
