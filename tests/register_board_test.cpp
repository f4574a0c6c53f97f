// SPDX-License-Identifier: GPL-3.0-or-later
// The register-level board as a user meets it: the classic gyro_rate, linked
// with the real bcm2835 library, under bin/bcm2835-sim, against the simulated
// build on the same scenario; the register model through the library's own
// calls; and what the board refuses. Every run is inside the board's own
// namespaces, with the stand-in it checks before the program starts.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "board/wiring.h"
#include "program_runner.h"
#include "terminal.h"

namespace {

using namespace std::chrono_literals;
using boardtest::program;
using boardtest::run;

// In a sanitized build the program is started without LeakSanitizer, which
// stops the world with ptrace, which a traced program cannot; without
// AddressSanitizer's handlers of SIGSEGV and SIGBUS, so its crash is its own;
// and without its allocator's timed returns of memory, whose clock reads
// would cost the program board time the plain build does not spend.
const std::vector<std::string> WITHOUT_LEAK_CHECK = {
    "env",
    "ASAN_OPTIONS=detect_leaks=0:handle_segv=0:handle_sigbus=0:allocator_release_to_os_interval_ms=-1"};

boardtest::Run on_registers(const std::string& path, boardtest::Launch launch)
{
    std::vector<std::string> wrapper = {program("bcm2835-sim")};
    wrapper.insert(wrapper.end(), WITHOUT_LEAK_CHECK.begin(), WITHOUT_LEAK_CHECK.end());
    launch.wrapper.insert(launch.wrapper.begin(), wrapper.begin(), wrapper.end());
    return run(path, launch);
}

// As root, the board is started from a user namespace of uid 1000, so it
// takes the ordinary user's way in.
boardtest::Run on_registers_as_ordinary_user(const std::string& path, boardtest::Launch launch)
{
    if (geteuid() == 0)
        launch.wrapper = {"unshare", "--user", "--map-user=1000", "--map-group=1000", "--"};
    launch.wrapper.push_back(program("bcm2835-sim"));
    launch.wrapper.insert(launch.wrapper.end(), WITHOUT_LEAK_CHECK.begin(), WITHOUT_LEAK_CHECK.end());
    return run(path, launch);
}

#if defined(__x86_64__)
constexpr const char* VECTOR_LOAD_CLASS = "x86-64 SIMD move";
#elif defined(__aarch64__)
constexpr const char* VECTOR_LOAD_CLASS = "A64 load/store pair";
#else
constexpr const char* VECTOR_LOAD_CLASS = "A32 load/store multiple";
#endif

// Addresses of the program's own (its pc, its pages: nine hex digits or
// more) differ from run to run; the peripherals' stay.
std::string without_addresses(const std::string& text)
{
    std::string out;
    for (size_t at = 0; at < text.size();) {
        size_t end = at;
        if (text.compare(at, 2, "0x") == 0)
            for (end = at + 2; end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end]));)
                end++;
        if (end - at >= 2 + 9) {
            out += "ADDR";
            at = end;
        } else {
            out += text[at++];
        }
    }
    return out;
}

struct Shared {
    const char* name;
    std::string scenario;
};

std::vector<Shared> shared_scenarios()
{
    return {
        {"the kernel VM's", boardtest::read_file(KERNEL_VM_GYRO_SCENARIO)},
        {"steady rates with noise",
         R"({"clock": "virtual", "end_ms": 3500, "gyro": {"rate_dps": [30, -12.5, 200], "noise_dps": 2, "seed": 7}})"},
        {"no chip, data line high", R"({"clock": "virtual", "end_ms": 1500, "gyro": {"present": false}})"},
        {"no chip, data line low",
         R"({"clock": "virtual", "end_ms": 1500, "gyro": {"present": false, "miso": 0}})"},
    };
}

// The scenario as a Pi of that SoC runs it.
std::string on_soc(const std::string& scenario, const std::string& soc)
{
    const size_t open = scenario.find('{');
    return scenario.substr(0, open + 1) + R"("soc": ")" + soc + "\", " + scenario.substr(open + 1);
}

// The Pis the board can be, with the SPI clock gyro_rate's divider of 256
// gives each: the core clock over 256 (250, 400 and 500 MHz).
struct Pi {
    const char* soc;
    uint64_t sclk_period_ns;
};
constexpr Pi PIS[] = {{"bcm2835", 1024}, {"bcm2837", 640}, {"bcm2711", 512}};

// The shortest time between two changes of SPI0's clock in a waveform: half
// its period.
uint64_t sclk_half_period_ns(const std::string& vcd)
{
    std::istringstream lines(vcd);
    std::string code;
    uint64_t t_ns = 0, last = 0, shortest = UINT64_MAX;
    bool seen = false;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first, type, width, var_code, signal;
        words >> first;
        if (first == "$var" && words >> type >> width >> var_code >> signal && signal == "GPIO11_SCLK") {
            code = var_code;
        } else if (!first.empty() && first[0] == '#') {
            t_ns = std::stoull(first.substr(1));
        } else if (!code.empty() && first.size() > 1 && first.substr(1) == code) {
            if (seen && t_ns > last)
                shortest = std::min(shortest, t_ns - last);
            seen = true;
            last = t_ns;
        }
    }
    return shortest;
}

// On every Pi: what the simulated board prints and clocks, frame for frame,
// at the bit rate of the SoC's own core clock (read from the waveform of the
// first scenario, which the others would only repeat at a cost).
TEST(GyroRateOnRegisters, PrintsAndClocksExactlyWhatTheSimulatedBoardDoes)
{
    const std::vector<Shared> scenarios = shared_scenarios();
    for (const Shared& s : scenarios) {
        const bool first = &s == &scenarios.front();
        const auto simulated = run(program("gyro_rate"), {.scenario = s.scenario});
        EXPECT_EQ(simulated.signal, SIGTERM);
        for (const Pi& pi : PIS) {
            SCOPED_TRACE(std::string(s.name) + " on a " + pi.soc);
            const auto registers = on_registers(program("hw/gyro_rate"),
                                                {.scenario = on_soc(s.scenario, pi.soc), .waveform = first});
            EXPECT_EQ(registers.err, "");
            EXPECT_EQ(registers.out, simulated.out);
            EXPECT_EQ(registers.status, 128 + SIGTERM) << "end_ms ends the program as a kill would";
            EXPECT_EQ(registers.frames(), simulated.frames());
            ASSERT_FALSE(registers.trace.empty());
            EXPECT_EQ(registers.trace.back(), simulated.trace.back()) << "the end event, at end_ms";
            if (first) {
                EXPECT_EQ(2 * sclk_half_period_ns(boardtest::read_file(registers.waveform)),
                          pi.sclk_period_ns);
            }
        }
    }
}

TEST(GyroRateOnRegisters, AsAnOrdinaryUserPrintsTheSame)
{
    const std::string scenario = shared_scenarios()[0].scenario;
    const auto simulated = run(program("gyro_rate"), {.scenario = scenario});
    const auto registers = on_registers_as_ordinary_user(program("hw/gyro_rate"), {.scenario = scenario});
    EXPECT_EQ(registers.err, "");
    EXPECT_EQ(registers.out, simulated.out);
    EXPECT_EQ(registers.frames(), simulated.frames());
}

TEST(GyroRateOnRegisters, WithoutAMemoryDeviceEndsWithTheLibrarysOwnReason)
{
    const std::string scenario = R"({"clock": "virtual", "bcm2835": {"init": "fail"}})";
    const auto simulated = run(program("gyro_rate"), {.scenario = scenario});
    const auto registers = on_registers(program("hw/gyro_rate"), {.scenario = scenario});
    EXPECT_EQ(simulated.status, 1);
    EXPECT_EQ(registers.status, 1);
    EXPECT_EQ(registers.out, simulated.out);
    EXPECT_EQ(registers.err, "bcm2835_init: Unable to open /dev/mem: No such file or directory\n");
    EXPECT_TRUE(registers.trace.empty());
}

TEST(GyroRateOnRegisters, AsAnOrdinaryUserWithGpiomemAloneEndsAtTheSpiSetUp)
{
    const std::string scenario = R"({"clock": "virtual", "bcm2835": {"spi_begin": "fail"}})";
    const auto simulated = run(program("gyro_rate"), {.scenario = scenario});
    const auto registers = on_registers(program("hw/gyro_rate"), {.scenario = scenario});
    EXPECT_EQ(registers.status, 1);
    EXPECT_EQ(registers.out, "");
    EXPECT_EQ(registers.err, simulated.err);
    EXPECT_EQ(registers.frames(), simulated.frames());
}

TEST(GyroRateOnRegisters, OnTheRealClockEndMsEndsTheProgramAsleep)
{
    // The calibration is under way at 500 ms, whatever the machine's speed:
    // its hundred readings and pauses take a second and more.
    const auto registers = on_registers(program("hw/gyro_rate"), {.scenario = R"({"end_ms": 500})"});
    EXPECT_EQ(registers.err, "");
    EXPECT_EQ(registers.out,
              "\rl3f4200D ID ..\r\n\r\n******In the initialization!  Do not move the module!!******\r\n");
    EXPECT_EQ(registers.status, 128 + SIGTERM);
    ASSERT_FALSE(registers.trace.empty());
    EXPECT_EQ(registers.trace.back()["ev"], "end");
    EXPECT_GE(registers.trace.back()["t_us"], 500'000);
}

TEST(RegisterBoardEnd, AProgramThatIgnoresSigtermIsServedOnPastEndMs)
{
    const auto result = on_registers(
        REGISTER_PROBE, {.args = {"outlives-end"}, .scenario = R"({"clock": "virtual", "end_ms": 1000})"});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "still here at 1 s\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.events("end").size(), 1u);
}

TEST(GyroRateOnRegisters, SignalsToTheBoardEndTheProgram)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const auto registers = on_registers(program("hw/gyro_rate"),
                                            {.scenario = R"({"clock": "virtual"})",
                                             .stop_on = boardtest::StopOn{.out = "x=", .signal = signal}});
        EXPECT_TRUE(registers.stopped);
        EXPECT_EQ(registers.signal, 0);
        EXPECT_EQ(registers.status, 128 + signal);
        EXPECT_EQ(registers.err, "");
    }
}

// As a user at a terminal: Ctrl-Z stops the program and the board, so the
// shell takes its terminal back; fg carries both on; Ctrl-C ends them.
TEST(GyroRateOnRegisters, StoppedByCtrlZAndCarriedOnByFg)
{
    boardtest::Terminal term;
    std::string line = boardtest::shell_command("bcm2835-sim");
    for (const std::string& word : WITHOUT_LEAK_CHECK)
        line += " " + boardtest::shell_quoted(word);
    term.start(line + " " + boardtest::shell_quoted(program("hw/gyro_rate")));
    ASSERT_TRUE(term.wait_for("l3f4200D ID .."));
    term.press("C-z");
    ASSERT_TRUE(term.wait_for_prompt()) << "the shell has its terminal back";
    term.start("fg");
    ASSERT_TRUE(term.wait_for("******  L3G4200D  ******")) << "the program reports again after fg";
    term.press("C-c");
    ASSERT_TRUE(term.wait_for_prompt());
    term.expect_status(128 + SIGINT);
}

// A Ctrl-Z the program ignores stops nothing and leaves the board no stop to
// take later: a stop sent to the program from outside then stops it alone,
// and its continue carries the run on.
TEST(RegisterBoardJobControl, ACtrlZTheProgramIgnoresLeavesTheBoardToRun)
{
    boardtest::Terminal term;
    std::string line = boardtest::shell_command("bcm2835-sim");
    for (const std::string& word : WITHOUT_LEAK_CHECK)
        line += " " + boardtest::shell_quoted(word);
    term.start(line + " " + boardtest::shell_quoted(REGISTER_HOSTILE) + " ignores-terminal-stop");
    ASSERT_TRUE(term.wait_for("ignoring Ctrl-Z"));
    term.press("C-z");
    term.type("go");
    term.press("Enter");
    ASSERT_TRUE(term.wait_for("the program stopped (Stopped (signal)), the board running"));
    ASSERT_TRUE(term.wait_for("the program carried on"));
    ASSERT_TRUE(term.wait_for_prompt());
    term.expect_status(0);
}

// The library's own calls, in its own register order, on the model of each
// SoC: bcm2835_gpio_set_pud through GPPUD and GPPUDCLK0, or on a BCM2711
// through GPPUPPDN0-3, where bcm2835_gpio_get_pud reads the pull back (the
// others cannot: BCM2835_GPIO_PUD_ERROR, 8).
TEST(RegisterModel, ReadsKeysWithThePullsTheLibrarySetsAndOutputsBack)
{
    const struct {
        const char* soc;
        const char* read_back_up;
        const char* read_back_down;
        const char* read_back_off;
        bool has_gppud;
    } pis[] = {
        {"bcm2835", "8 8 8 8", "8 8 8 8", "8 8 8 8", true},
        {"bcm2837", "8 8 8 8", "8 8 8 8", "8 8 8 8", true},
        {"bcm2711", "2 2 2 2", "1 1 1 1", "0 0 0 0", false},
    };
    for (const auto& pi : pis) {
        SCOPED_TRACE(pi.soc);
        const auto result = on_registers(
            REGISTER_PROBE,
            {.args = {"pins"}, .scenario = std::string(R"({"soc": ")") + pi.soc + R"(", "clock": "virtual",
                                 "keys": [{"key": 0, "down_ms": 0, "up_ms": 60000},
                                          {"key": 2, "down_ms": 0, "up_ms": 60000}]})"});
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, std::string("keys pulled up: 0 1 0 1, read back: ") + pi.read_back_up +
                                  "\nkeys pulled down: 0 0 0 0, read back: " + pi.read_back_down +
                                  "\nkeys pulled off: 0 0 0 0, read back: " + pi.read_back_off +
                                  "\nLEDs written 1: 1 1 1 1\n"
                                  "LEDs written 0: 0 0 0 0\n");
        EXPECT_EQ(result.status, 0);
        std::vector<int> key1_reads;
        for (const auto& event : result.events("read"))
            if (event["pin"] == 24)
                key1_reads.push_back(event["value"]);
        // At the first read it still has its power-on pull (down), then up, then down.
        EXPECT_EQ(key1_reads, (std::vector<int>{0, 1, 0})) << "traced when it reads differently";

        // GPPUD as the library writes it where there is one; a BCM2711 has none.
        const auto gppud = on_registers(
            REGISTER_PROBE, {.args = {"gppud"}, .scenario = std::string(R"({"soc": ")") + pi.soc + "\"}"});
        if (!pi.has_gppud) {
            EXPECT_EQ(gppud.err,
                      "bcm2835-sim: GPIO register at offset 0x094 is not modelled: write of 0x00000002\n");
            EXPECT_EQ(gppud.out, "");
            EXPECT_EQ(gppud.status, 2);
        } else {
            EXPECT_EQ(gppud.err, "");
            EXPECT_EQ(gppud.out, "GPPUD written\n");
            EXPECT_EQ(gppud.status, 0);
        }
    }
}

TEST(RegisterModel, ServesEveryThreadOfTheProgram)
{
    const auto result =
        on_registers(REGISTER_PROBE, {.args = {"thread"}, .scenario = R"({"clock": "virtual"})"});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "1\n");
    const auto writes = result.events("write");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0]["pin"], 17);
    EXPECT_EQ(writes[0]["level"], 1);
}

// Two threads write registers without pause when the run is ended: a thread
// the end kills while the board serves it is no fault, and after the end
// event no thread makes an access. Each case runs several times, as the
// threads meet the end at another point every time.
TEST(RegisterBoardThreads, EndMsAndSignalsEndTwoBusyThreadsAsTheySayEveryTime)
{
    const struct {
        const char* name;
        const char* scenario;
        int signal;  // sent once both run; 0: end_ms ends the run
        int status;
        // Both have run by the end: not so for end_ms on the real clock,
        // which a loaded machine may bring before either has begun.
        bool both_run;
    } cases[] = {
        {"end_ms, virtual clock", R"({"clock": "virtual", "end_ms": 20})", 0, 128 + SIGTERM, true},
        {"end_ms, real clock", R"({"end_ms": 100})", 0, 128 + SIGTERM, false},
        {"Ctrl-C", R"({"clock": "virtual"})", SIGINT, 128 + SIGINT, true},
        {"kill", R"({})", SIGTERM, 128 + SIGTERM, true},
    };
    for (const auto& c : cases)
        for (int attempt = 0; attempt < 5; attempt++) {
            SCOPED_TRACE(std::string(c.name) + ", attempt " + std::to_string(attempt));
            boardtest::Launch launch{.args = {"threads-for-ever"}, .scenario = c.scenario, .timeout = 10s};
            if (c.signal)
                launch.stop_on = boardtest::StopOn{.out = "both running", .signal = c.signal};
            const auto result = on_registers(REGISTER_PROBE, launch);
            EXPECT_FALSE(result.timed_out);
            EXPECT_EQ(result.err, "");
            if (c.both_run) {
                EXPECT_EQ(result.out, "both running\n");
            }
            EXPECT_EQ(result.status, c.status);
            if (!c.signal) {
                ASSERT_FALSE(result.trace.empty());
                EXPECT_EQ(result.trace.back()["ev"], "end") << "nothing follows the end";
                EXPECT_EQ(result.events("end").size(), 1u);
            }
            if (!c.signal && c.both_run) {
                std::set<int> writers;
                for (const auto& write : result.events("write"))
                    writers.insert(write["thread"].get<int>());
                EXPECT_EQ(writers, (std::set<int>{0, 1})) << "neither sleeps, and both go on";
            }
        }
}

// A program that maps the device as wiringPi does has its lines named by
// wiringPi pin, in the trace and the waveform, as the simulated board names
// them, so the buzzer renders from either.
TEST(RegisterModel, AProgramMappingAsWiringPiDoesHasItsLinesNamedByWiringPiPin)
{
    const auto result = on_registers(
        REGISTER_PROBE, {.args = {"wiringpi-maps"}, .scenario = R"({"clock": "virtual"})", .waveform = true});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto fsels = result.events("fsel"), writes = result.events("write");
    ASSERT_EQ(fsels.size(), 1u);
    EXPECT_EQ(fsels[0]["pin"], 6);
    ASSERT_EQ(writes.size(), 40u);
    for (size_t n = 0; n < writes.size(); n++) {
        SCOPED_TRACE(n);
        auto write = writes[n];
        write.erase("t_us");
        EXPECT_EQ(
            write,
            (nlohmann::json{
                {"ev", "write"}, {"lib", "wpi"}, {"pin", 6}, {"level", n % 2 == 0 ? 1 : 0}, {"thread", 0}}));
    }
    for (const auto& record : {result.trace_file, result.waveform}) {
        SCOPED_TRACE(record.string());
        const auto sound = run(BUZZER_SOUND, {.args = {record.string(), (record.string() + ".wav")}});
        EXPECT_EQ(sound.err, "");
        EXPECT_EQ(sound.status, 0);
    }
}

// On the virtual clock the threads run one at a time in board-time order:
// the same program gives the same output, trace and waveform every run,
// however the machine's scheduler runs the board and the program.
TEST(RegisterBoardThreads, OnTheVirtualClockEveryRunIsTheSame)
{
    const struct {
        const char* name;
        std::string path;
        std::vector<std::string> args;
    } cases[] = {
        {"a soft PWM's periods beside waits of the library's", REGISTER_PROBE, {"soft-pwm"}},
        {"a thread blocked in the kernel while the other runs", REGISTER_PROBE, {"blocks-in-kernel"}},
        {"the classic buz_sweep, its PWM thread wiringPi's", program("hw/buz_sweep"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const boardtest::Launch launch{
            .args = c.args, .scenario = R"({"clock": "virtual"})", .waveform = true};
        const auto first = on_registers(c.path, launch);
        ASSERT_EQ(first.status, 0) << first.err;
        ASSERT_FALSE(first.trace.empty());
        const std::string first_waveform = boardtest::read_file(first.waveform);
        for (int again = 0; again < 2; again++) {
            const auto run = on_registers(c.path, launch);
            EXPECT_EQ(run.out, first.out);
            EXPECT_EQ(run.trace, first.trace);
            EXPECT_EQ(boardtest::read_file(run.waveform), first_waveform);
        }
    }
}

// Each thread's sleep ends at its time on the board's clock, whatever the
// other does meanwhile: the PWM thread writes every 10 ms and 1 us (its
// write's own cost), and a thread woken from the kernel goes on.
TEST(RegisterBoardThreads, TakeTurnsInBoardTimeOrder)
{
    const auto pwm =
        on_registers(REGISTER_PROBE, {.args = {"soft-pwm"}, .scenario = R"({"clock": "virtual"})"});
    ASSERT_EQ(pwm.status, 0) << pwm.err;
    std::vector<uint64_t> periods;
    for (const auto& event : pwm.events("write"))
        if (event["pin"] == 18) {
            EXPECT_EQ(event["thread"], 1) << "the second thread made";
            periods.push_back(event["t_us"]);
        }
    ASSERT_GE(periods.size(), 10u);
    for (size_t i = 2; i < periods.size(); i++)
        EXPECT_EQ(periods[i] - periods[i - 1], 10'001u) << "period " << i;

    const auto woken =
        on_registers(REGISTER_PROBE, {.args = {"blocks-in-kernel"}, .scenario = R"({"clock": "virtual"})"});
    EXPECT_EQ(woken.err, "");
    EXPECT_EQ(woken.out, "1\n");
    const auto writes = woken.events("write");
    ASSERT_EQ(writes.size(), 101u);
    EXPECT_EQ(writes.back()["pin"], 18) << "lit once told, after the other's writes";
    EXPECT_EQ(writes.back()["thread"], 1);
    EXPECT_EQ(writes.front()["thread"], 0);
}

TEST(RegisterModel, SystemTimerFollowsTheVirtualClockAcrossTheLibrarysDelay)
{
    const auto result =
        on_registers(REGISTER_PROBE, {.args = {"timer"}, .scenario = R"({"clock": "virtual"})"});
    ASSERT_EQ(result.status, 0) << result.err;
    const unsigned long elapsed_us = std::stoul(result.out);
    EXPECT_GE(elapsed_us, 1'500'000u);
    EXPECT_LT(elapsed_us, 1'500'000u + 10) << "a few register accesses, a microsecond each";
}

// The chip answers only a bus set up as it needs; bytes reach it only while
// SPI0 owns its lines.
TEST(RegisterModel, ControllersOwnChipSelectFramesAWhoAmIRead)
{
    const struct {
        const char* probe;
        const char* out;
        int answer;
        const char* misuse;
    } cases[] = {
        {"who-am-i", "0xD3\n", 0xD3, nullptr},
        {"who-am-i-mode-0", "0xFF\n", 0xFF,
         "SPI mode is not 3: the L3G4200D needs clock idle high, data on the rising edge"},
        {"who-am-i-mosi-an-input", "0xFF\n", 0xFF,
         "GPIO 9 to 11 are not all ALT0: SPI0 does not own the bus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.probe);
        const auto result =
            on_registers(REGISTER_PROBE, {.args = {c.probe}, .scenario = R"({"clock": "virtual"})"});
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.frames(), (std::vector<nlohmann::json>{
                                       {{"ev", "spi_txn"}, {"tx", {0x8F, 0xFF}}, {"rx", {0xFF, c.answer}}}}));
        const auto misuse = result.events("bus_misuse");
        if (c.misuse) {
            ASSERT_EQ(misuse.size(), 1u) << "once a frame";
            EXPECT_EQ(misuse[0]["why"], c.misuse);
        } else {
            EXPECT_TRUE(misuse.empty());
        }
    }
}

TEST(StandIn, TheLibrarysMappingIsTheEmptyStandInAtTheBoardsBase)
{
    const auto result =
        on_registers(REGISTER_PROBE, {.args = {"maps"}, .scenario = R"({"clock": "virtual"})"});
    ASSERT_EQ(result.status, 0) << result.err;
    unsigned mem_major = 0, mem_minor = 0, map_major = 0, map_minor = 0;
    unsigned long long mem_inode = 0, map_inode = 0, offset = 0;
    char kind[16] = "", path[64] = "";
    long long size = -1;
    ASSERT_EQ(
        std::sscanf(
            result.out.c_str(),
            "/dev/mem: %15[^,], %lld bytes, device %u:%u, inode %llu\n%*x-%*x rw-s %llx %x:%x %llu %63s",
            kind, &size, &mem_major, &mem_minor, &mem_inode, &offset, &map_major, &map_minor, &map_inode,
            path),
        10)
        << result.out;
    EXPECT_STREQ(kind, "regular");
    EXPECT_EQ(size, 0);
    EXPECT_EQ(offset, 0x20000000u) << "the board's peripheral base";
    EXPECT_STREQ(path, "/memfd:/dev/mem") << "a sealed memory file";
    EXPECT_EQ(map_major, mem_major);
    EXPECT_EQ(map_minor, mem_minor);
    EXPECT_EQ(map_inode, mem_inode) << "the mapping is of the stand-in's inode";
}

TEST(RegisterBoardFaults, EachIsOneLineAndStatusTwoOrTheProgramsOwn)
{
    const struct {
        const char* probe;
        std::string err;
        int status;
        int signal;
    } cases[] = {
        {"byte-write",
         "bcm2835-sim: a 1-byte write at pc ADDR of 0x2020001c: the registers take 32-bit aligned words "
         "only\n",
         2, 0},
        {"unmodelled-register", "bcm2835-sim: GPIO register GPREN0 (offset 0x04c) is not modelled: read\n", 2,
         0},
        {"outside-window",
         "bcm2835-sim: a 4-byte read at pc ADDR of 0x0 is outside /dev/mem's window (0x20000000 to "
         "0x20ffffff)\n",
         2, 0},
        {"straddling-word",
         "bcm2835-sim: the instruction at pc ADDR accesses ADDR, yet the fault was at ADDR\n", 2, 0},
        {"vector-load",
         std::string("bcm2835-sim: the instruction at pc ADDR is one the decoder does not know: ") +
             VECTOR_LOAD_CLASS + "\n",
         2, 0},
        {"null-store", "", -1, SIGSEGV},
        {"own-bus-error", "", -1, SIGBUS},
        {"no-such-case", "usage: register_probe CASE\n", 64, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.probe);
        const auto result =
            on_registers(REGISTER_PROBE, {.args = {c.probe}, .scenario = R"({"clock": "virtual"})"});
        EXPECT_EQ(without_addresses(result.err), c.err);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.status, c.signal ? 128 + c.signal : c.status);
    }
}

// Files the kernel will not run are never taken for scripts: one line each.
TEST(RegisterBoardFaults, AProgramThatCannotStartIsOneLine)
{
    boardtest::TempDir dir;
    const auto file = [&](const char* name, const std::string& bytes, std::filesystem::perms mode) {
        const auto path = dir.path() / name;
        boardtest::write_file(path, bytes);
        std::filesystem::permissions(path, mode);
        return path.string();
    };
    using std::filesystem::perms;
    // An ELF header for the VAX, which no emulator here runs.
    std::string vax_elf = {'\x7f', 'E', 'L', 'F', 1, 1, 1, 0};
    vax_elf.resize(52, '\0');
    vax_elf[16] = 2;   // an executable
    vax_elf[18] = 75;  // EM_VAX
    vax_elf[20] = 1;
    std::filesystem::create_directory(dir.path() / "a-directory");
    const struct {
        const char* what;
        std::string program;
        std::string reason;
        std::vector<std::string> wrapper{};  // the board run with a PATH of its own
    } cases[] = {
        {"garbage", file("garbage", "\x01\x02 not a program\n", perms::owner_all), "Exec format error"},
        {"a script without #!", file("a-script", "echo run by a shell\n", perms::owner_all),
         "Exec format error"},
        {"another architecture's program", file("vax", vax_elf, perms::owner_all), "Exec format error"},
        {"a directory", (dir.path() / "a-directory").string(), "Permission denied"},
        {"no execute permission", file("not-executable", "#!/bin/sh\necho run\n", perms::owner_read),
         "Permission denied"},
        {"no such file", "no-such-program", "No such file or directory"},
        {"an empty name", "", "No such file or directory"},
        {"found on PATH, a script without #!",
         "a-script",
         "Exec format error",
         {"env", "PATH=/no-such-directory::" + dir.path().string()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = run(program("bcm2835-sim"), {.args = {c.program}, .wrapper = c.wrapper});
        EXPECT_EQ(result.err, "bcm2835-sim: cannot run " + c.program + ": " + c.reason + "\n");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.status, 2);
    }
}

// After "--" a name that starts with "-" is the program's, not an option of
// the board's.
TEST(RegisterBoardFaults, AProgramNamedWithADashComesAfterTwoDashes)
{
    const auto result = run(program("bcm2835-sim"), {.args = {"--", "-no-such-program"}});
    EXPECT_EQ(result.err, "bcm2835-sim: cannot run -no-such-program: No such file or directory\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 2);
}

// Programs of the board's own that try what no library does, each run as an
// ordinary user: the board's one line and status 2, or the program's own end,
// its accesses still served.
TEST(HostilePrograms, EndWithTheBoardsLineOrAsTheProgramEnded)
{
    const std::string mem = R"({"clock": "virtual"})";
    const std::string gpiomem = R"({"clock": "virtual", "bcm2835": {"spi_begin": "fail"}})";
    const auto refused_growth = [](const std::string& device) {
        std::string out;
        for (const char* way :
             {"write", "pwrite", "pwritev", "ftruncate", "fallocate", "fallocate keeping the size",
              "truncate", "truncate of where it leads", "truncate through /proc/self/root", "sendfile",
              "copy_file_range", "splice", "asynchronous write"})
            out += std::string(way) + ": Operation not permitted\n";
        return out + device + ": 0 bytes, 0 blocks\n";
    };
    const std::string led_on = "GPIO 17 reads 1\n";
    const auto handed = [](const char* call, const char* device) {
        return std::string("bcm2835-sim: the program hands ") + call + " the address of 0x20200034 in " +
               device + "'s window: the kernel would make that access for it, which the board cannot serve\n";
    };
    const std::string outside_area =
        "bcm2835-sim: the program maps /dev/mem at ADDR, outside the area where the board keeps its mappings "
        "(ADDR to ADDR): a system call handed an address there would go unseen, which the board cannot "
        "serve\n";
    // From "another-block-mapped-over" on: whatever the program maps, unmaps,
    // moves or protects, an access is served as what its address holds now.
    const struct {
        const char* name;
        const std::string& scenario;
        std::string out;
        std::string err;
        int status;
    } cases[] =
    { {"grow", mem, refused_growth("/dev/mem") + led_on, "", 0},
      {"grow", gpiomem, refused_growth("/dev/gpiomem") + led_on, "", 0},
      {"grow-racing-dup2", mem, "/dev/mem: 0 bytes, 0 blocks\n" + led_on, "", 0},
#if defined(__x86_64__)
      {"grow-by-int-0x80", mem, "",
       "bcm2835-sim: the program makes a system call through the i386 entry (int 0x80), which the board "
       "does not serve\n",
       2},
      {"grow-by-x32", mem, "",
       "bcm2835-sim: the program makes a system call through the x32 entry, which the board does not "
       "serve\n",
       2},
#endif
      {"fault-in-second-thread", mem, "",
       "bcm2835-sim: GPIO register GPREN0 (offset 0x04c) is not modelled: read\n", 2},
      {"stopped-from-outside", mem,
       "the program stopped (Stopped (signal)), the board running\n" + led_on + "the program carried on\n",
       "", 0},
      {"write-from-register", mem, "", handed("write()", "/dev/mem"), 2},
      // Any call, and a buffer reached through the arrays a call is handed.
      {"register-to-uname", mem, "", handed("uname()", "/dev/mem"), 2},
      {"register-to-uname", gpiomem, "", handed("uname()", "/dev/gpiomem"), 2},
      {"register-in-iovec", mem, "", handed("writev()", "/dev/mem"), 2},
      {"register-in-message", mem, "", handed("recvmsg()", "/dev/mem"), 2},
      {"register-in-messages", gpiomem, "", handed("sendmmsg()", "/dev/gpiomem"), 2},
      {"register-as-timeout", mem, "", handed("recvmmsg()", "/dev/mem"), 2},
      {"register-read-by-process-vm", mem, "", handed("process_vm_readv()", "/dev/mem"), 2},
      {"register-in-aio", mem, "", handed("io_submit()", "/dev/mem"), 2},
      {"sets-up-io-uring", mem, "",
       "bcm2835-sim: the program sets up an io_uring (io_uring_setup()): the kernel reads the requests from "
       "its memory and carries them out with no system call the board sees, which the board cannot serve\n",
       2},
      // Where the kernel makes no access, the call is the program's own.
      {"register-untouched", mem, "write to /dev/null: done\nmadvise: done\nmsync: done\n" + led_on, "", 0},
      {"register-beside-a-call", mem, "uname: Bad address\n" + led_on, "", 0},
      {"mapped-at-own-address", mem, "", outside_area, 2},
      {"moved-to-own-address", mem, "", outside_area, 2},
      {"read-into-register", gpiomem, "",
       "bcm2835-sim: the program hands read() the address of 0x2020001c in /dev/gpiomem's window: the "
       "kernel would make that access for it, which the board cannot serve\n",
       2},
      {"another-block-mapped-over", mem, "GPFSEL0 0x00000001\nSPI0 CS 0x00041000\n", "", 0},
      {"own-file-mapped-over", mem, "GPFSEL0 0x00000001\n", "", 128 + SIGBUS},
      {"private-mapping", mem, "",
       "bcm2835-sim: the program maps /dev/mem privately (MAP_PRIVATE) at ADDR: a Pi gives its "
       "writes there a copy of their own, which the board cannot serve\n",
       2},
      {"block-moved-over-another", mem, "GPFSEL0 0x00000001\nSPI0 CS 0x00041000\nGPFSEL0 moved 0x00000001\n",
       "", 0},
      {"block-made-read-only", mem, "GPFSEL0 0x00000001\nGPFSEL0 read-only 0x00000001\n", "", 128 + SIGSEGV},
      {"code-rewritten", mem,
       "GPFSEL0 0x00000001\nits code reads GPFSEL0 0x00000001\nrewritten, GPFSEL1 0x00000000\n", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " on " + c.scenario);
        const auto result =
            on_registers_as_ordinary_user(REGISTER_HOSTILE, {.args = {c.name}, .scenario = c.scenario});
        EXPECT_EQ(without_addresses(result.err), c.err);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.status, c.status);
        const auto writes = result.events("write");
        if (c.out.find(led_on) != std::string::npos) {
            ASSERT_EQ(writes.size(), 1u) << "the LED's write reached the board";
            EXPECT_EQ(writes[0]["pin"], 17);
            EXPECT_EQ(writes[0]["level"], 1);
        }
    }
}

// The hex of a device-tree string property: its bytes and the NUL.
std::string hex_string(const std::string& text)
{
    std::string hex;
    char byte[4];
    for (const char c : text + '\0') {
        std::snprintf(byte, sizeof byte, " %02x", static_cast<unsigned char>(c));
        hex += byte;
    }
    return hex;
}

// The files by which both libraries know the board, as a program reads them,
// whether the library takes the memory device or, as an ordinary user,
// /dev/gpiomem, on a PC as on an ARM machine: each Pi as its 32-bit kernel
// and its device-tree source give them, with its published revision code.
TEST(BoardIdentity, AProgramReadsTheBoardsCpuinfoAndDeviceTree)
{
    const std::string pi1_core = "model name\t: ARMv6-compatible processor rev 7 (v6l)\n"
                                 "BogoMIPS\t: 697.95\n"
                                 "Features\t: half thumb fastmult vfp edsp java tls \n"
                                 "CPU implementer\t: 0x41\n"
                                 "CPU architecture: 7\n"
                                 "CPU variant\t: 0x0\n"
                                 "CPU part\t: 0xb76\n"
                                 "CPU revision\t: 7\n\n";
    const auto cortex = [](const char* rev, const char* bogomips, const char* part) {
        return std::string("model name\t: ARMv7 Processor rev ") + rev + " (v7l)\nBogoMIPS\t: " + bogomips +
               "\nFeatures\t: half thumb fastmult vfp edsp neon vfpv3 tls vfpv4 idiva idivt vfpd32 lpae "
               "evtstrm "
               "crc32 \nCPU implementer\t: 0x41\nCPU architecture: 7\nCPU variant\t: 0x0\nCPU part\t: " +
               part + "\nCPU revision\t: " + rev + "\n\n";
    };
    const struct {
        const char* soc;
        int cores;
        std::string core, revision, model, ranges, linux_revision;
    } pis[] = {
        {"bcm2835", 1, pi1_core, "0010", "Raspberry Pi Model B Plus Rev 1.2",
         "7e 00 00 00 20 00 00 00 01 00 00 00", "00 00 00 10"},
        {"bcm2837", 4, cortex("4", "38.40", "0xd03"), "a02082", "Raspberry Pi 3 Model B Rev 1.2",
         "7e 00 00 00 3f 00 00 00 01 00 00 00 40 00 00 00 40 00 00 00 00 00 10 00", "00 a0 20 82"},
        {"bcm2711", 4, cortex("3", "108.00", "0xd08"), "c03114", "Raspberry Pi 4 Model B Rev 1.4",
         "7e 00 00 00 00 00 00 00 fe 00 00 00 01 80 00 00 7c 00 00 00 00 00 00 00 fc 00 00 00 02 00 00 00 40 "
         "00 "
         "00 00 00 00 00 00 ff 80 00 00 00 80 00 00",
         "00 c0 31 14"},
    };
    for (const auto& pi : pis) {
        std::string expected;
        for (int core = 0; core < pi.cores; core++)
            expected += "processor\t: " + std::to_string(core) + "\n" + pi.core;
        expected += "Hardware\t: BCM2835\nRevision\t: " + pi.revision + "\nModel\t\t: " + pi.model + "\n" +
                    "model:" + hex_string(pi.model) + "\nsoc/ranges: " + pi.ranges +
                    "\nsystem/linux,revision: " + pi.linux_revision + "\n";
        for (const char* fields : {R"("clock": "virtual")", R"("bcm2835": {"spi_begin": "fail"})"}) {
            const std::string scenario = std::string(R"({"soc": ")") + pi.soc + "\", " + fields + "}";
            SCOPED_TRACE(scenario);
            const auto result = on_registers(REGISTER_PROBE, {.args = {"identity"}, .scenario = scenario});
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.out, expected);
            EXPECT_EQ(result.status, 0);
        }
    }
}

// As the Pi's driver does, /dev/gpiomem maps the GPIO block at any offset,
// and nothing past its one page.
TEST(Gpiomem, EveryOffsetMapsTheGpioBlock)
{
    const std::string scenario = R"({"clock": "virtual", "bcm2835": {"spi_begin": "fail"}})";
    const auto result = on_registers(REGISTER_PROBE, {.args = {"gpiomem"}, .scenario = scenario});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "offset 0x000000: 1 0\noffset 0x200000: 1 0\noffset 0x20c000: 1 0\n");
    std::vector<int> levels;
    for (const auto& write : result.events("write")) {
        EXPECT_EQ(write["pin"], 17);
        levels.push_back(write["level"]);
    }
    EXPECT_EQ(levels, (std::vector<int>{1, 0, 1, 0, 1, 0}));

    const auto past = on_registers(REGISTER_PROBE, {.args = {"gpiomem-past-its-page"}, .scenario = scenario});
    EXPECT_EQ(
        without_addresses(past.err),
        "bcm2835-sim: a 4-byte read at pc ADDR of 0x20201000 is outside /dev/gpiomem's window (0x20200000 "
        "to 0x20200fff)\n");
    EXPECT_EQ(past.status, 2);
}

// On the virtual clock every clock the program reads is the board's, each
// read a microsecond of it: the monotonic ones from the board's start, the
// wall clock from the whole second it started in.
TEST(ProgramTime, OnTheVirtualClockEveryReadIsTheBoardsClockAMicrosecondOn)
{
    const auto result =
        on_registers(REGISTER_PROBE, {.args = {"clocks"}, .scenario = R"({"clock": "virtual"})"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream lines(result.out);
    std::vector<std::pair<std::string, long long>> reads;
    std::string name;
    for (long long ns; lines >> name >> ns;)
        reads.emplace_back(name, ns);
    ASSERT_EQ(reads.size(), 9u) << result.out;
    const long long first = reads[0].second;
    EXPECT_LT(first, 1'000'000) << "the program reads the clock early in its run";
    const long long wall_start = reads[4].second - (first + 4000);
    EXPECT_EQ(wall_start % 1'000'000'000, 0) << "a whole second";
    const long long machine_now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count();
    EXPECT_LE(wall_start, machine_now);
    EXPECT_GT(wall_start, machine_now - 60'000'000'000LL) << "the machine's time as the board started";
    const char* names[] = {"monotonic",       "monotonic_raw", "monotonic_coarse", "boottime", "realtime",
                           "realtime_coarse", "tai",           "gettimeofday",     "time"};
    for (size_t i = 0; i < reads.size(); i++) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(reads[i].first, names[i]);
        const long long board = first + static_cast<long long>(i) * 1000;
        if (i < 4)
            EXPECT_EQ(reads[i].second, board);
        else if (i < 8)
            EXPECT_EQ(reads[i].second, wall_start + board);
        else
            EXPECT_EQ(reads[i].second, (wall_start + board) / 1'000'000'000);
    }
    EXPECT_NE(result.out.find("time " + std::to_string(reads[8].second) + " stored\nvDSO hidden\n"),
              std::string::npos)
        << result.out;

    const auto real = on_registers(REGISTER_PROBE, {.args = {"clocks"}, .scenario = R"({"clock": "real"})"});
    EXPECT_NE(real.out.find("vDSO there\n"), std::string::npos) << "the machine's own clock, untouched";
}

TEST(ProgramTime, APauseUntilATimeEndsThereOnTheBoardsClock)
{
    const auto result =
        on_registers(REGISTER_PROBE, {.args = {"sleep-until"}, .scenario = R"({"clock": "virtual"})"});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "1500001000\n") << "1.5 s, and the read after it";
}

// delayMicroseconds(50) as the library waits under 100 us: 51 reads of the
// time of day, a microsecond each, between two writes a microsecond each.
TEST(ProgramTime, ABusyWaitEndsAtItsBoardTime)
{
    const auto result =
        on_registers(REGISTER_PROBE, {.args = {"busy-wait"}, .scenario = R"({"clock": "virtual"})"});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "51 reads\n");
    const auto writes = result.events("write");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1]["t_us"].get<int>() - writes[0]["t_us"].get<int>(), 52);
}

// The board keeps the program on the CPU it runs on itself, one of those it
// was given, while the program runs one thing at a time (on the virtual
// clock, always), yet the program asks for its CPUs and is answered with
// those given; its own choice stands.
TEST(SharedCpu, TheProgramRunsOnTheBoardsCpuYetIsAnsweredWithTheCpusGiven)
{
    cpu_set_t given;
    ASSERT_EQ(sched_getaffinity(0, sizeof given, &given), 0);
    if (CPU_COUNT(&given) < 2)
        GTEST_SKIP() << "given one CPU, the board has none to choose from";
    std::string given_list;
    std::istringstream status(boardtest::read_file("/proc/thread-self/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Cpus_allowed_list:\t", 0) == 0)
            given_list = line.substr(line.find('\t') + 1);
    ASSERT_FALSE(given_list.empty());
    const std::string lowest = std::to_string(std::stoi(given_list));
    const struct {
        const char* clock;
        bool thread_shares;  // the second thread still on the board's CPU
    } cases[] = {{"virtual", true}, {"real", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clock);
        const auto result =
            on_registers(REGISTER_PROBE,
                         {.args = {"cpus"}, .scenario = std::string(R"({"clock": ")") + c.clock + R"("})"});
        ASSERT_EQ(result.status, 0) << result.err;
        std::istringstream lines(result.out);
        std::string first, thread, chosen;
        std::getline(lines, first);
        std::getline(lines, thread);
        std::getline(lines, chosen);
        const std::string asked_given = ": asked " + given_list + ", status ";
        ASSERT_EQ(first.rfind("first" + asked_given, 0), 0u) << result.out;
        const std::string one = first.substr(first.find(", status ") + 9);
        EXPECT_TRUE(!one.empty() && one.find_first_not_of("0123456789") == std::string::npos &&
                    CPU_ISSET(std::stoi(one), &given))
            << "one of those given: " << one;
        EXPECT_EQ(thread, "thread" + asked_given + (c.thread_shares ? one : given_list)) << result.out;
        EXPECT_EQ(chosen, "chosen: asked " + lowest + ", status " + lowest);
    }
}

// The classic key_led on the real wiringPi against the simulated build, one
// scenario each on the virtual clock: the same lines, standard error and end,
// and the same LED writes in the same order. After set-up both boards charge
// 1 us a call or an access and a scan is four reads on either, so a write is
// less than a scan off (-3 to +2 us measured); the set-up differs more:
// wiringPi's pinMode and pullUpDnControl are several accesses and busy waits
// each, the simulated board's one call (1 to 88 us measured). Scenarios
// with long spans of scanning would take the register-level board minutes,
// so the demo's is not among them.
TEST(ClassicKeyLedOnRegisters, PrintsAndLightsWhatTheSimulatedBuildDoes)
{
    constexpr long long SET_UP_TOLERANCE_US = 90, SCAN_TOLERANCE_US = 4;
    const struct {
        const char* name;
        std::string scenario;
        const char* out;
    } cases[] = {
        {"presses in the pauses, two keys a moment apart",
         R"({"clock": "virtual", "end_ms": 1530, "keys": [{"key": 1, "down_ms": 5, "up_ms": 20},
             {"key": 3, "down_ms": 512, "up_ms": 530}, {"key": 0, "down_ms": 1015, "up_ms": 1030},
             {"key": 2, "down_ms": 1016, "up_ms": 1018}]})",
         "press the key : 1\npress the key : 3\npress the key : 0\n"},
        {"a key held through three pauses",
         R"({"clock": "virtual", "end_ms": 1600, "keys": [{"key": 2, "down_ms": 5, "up_ms": 1520}]})",
         "press the key : 2\npress the key : 2\npress the key : 2\npress the key : 2\n"},
        // Keys a scan finds in the same instant would be found in whichever
        // order each board's scan happens to be in: a microsecond apart here.
        {"two keys held together, then two pressed together",
         R"({"clock": "virtual", "end_ms": 1650, "keys": [{"key": 1, "down_ms": 5, "up_ms": 700},
             {"key": 3, "down_ms": 6, "up_ms": 700}, {"key": 0, "down_ms": 1100, "up_ms": 1200},
             {"key": 2, "down_ms": 1101, "up_ms": 1200}]})",
         "press the key : 1\npress the key : 3\npress the key : 0\n"},
        // wiringPi 2.44 takes a Pi 3's base (0x3F000000) from its revision
        // alone, so it runs there as on a Pi 1.
        {"on a Pi 3",
         R"({"clock": "virtual", "soc": "bcm2837", "end_ms": 1020, "keys": [{"key": 1, "down_ms": 5, "up_ms": 20},
             {"key": 3, "down_ms": 512, "up_ms": 530}]})",
         "press the key : 1\npress the key : 3\n"},
    };
    struct LedWrite {
        int led, level;
        long long t_us;
    };
    // Both boards name the lines by wiringPi pin, the program's writes lib "wpi".
    const auto led_writes = [](const boardtest::Run& run) {
        std::vector<LedWrite> writes;
        for (const auto& write : run.events("write"))
            for (int led = 0; led < board::count(board::Part::Led); led++)
                if (write["lib"] == "wpi" && write["pin"] == board::wire(board::Part::Led, led).wiringpi_pin)
                    writes.push_back({led, write["level"], write["t_us"]});
        return writes;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto simulated = run(program("key_led"), {.scenario = c.scenario});
        const auto registers = on_registers(program("hw/key_led"), {.scenario = c.scenario});
        EXPECT_EQ(simulated.out, c.out);
        EXPECT_EQ(registers.out, simulated.out);
        EXPECT_EQ(registers.err, simulated.err);
        EXPECT_EQ(simulated.signal, SIGTERM);
        EXPECT_EQ(registers.status, 128 + SIGTERM);
        const std::vector<LedWrite> expected = led_writes(simulated), got = led_writes(registers);
        const size_t set_up = board::count(board::Part::Led);
        ASSERT_EQ(expected.size(), set_up * (1 + std::count(c.out, c.out + strlen(c.out), '\n')));
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].led, expected[i].led);
            EXPECT_EQ(got[i].level, expected[i].level);
            EXPECT_LE(std::abs(got[i].t_us - expected[i].t_us),
                      i < set_up ? SET_UP_TOLERANCE_US : SCAN_TOLERANCE_US);
        }
    }
}

// wiringPi 2.44 predates the Pi 4: from a Pi 4's revision code (c03114, a
// type it does not know) it takes the Pi 2 and 3's base, 0x3F000000, and its
// first access, pinMode's read of GPFSEL1, lies outside the BCM2711's window.
TEST(ClassicKeyLedOnRegisters, OnAPi4TheLibrarysFirstAccessIsOutsideTheWindow)
{
    const auto result = on_registers(
        program("hw/key_led"), {.scenario = R"({"soc": "bcm2711", "clock": "virtual", "end_ms": 100})"});
    EXPECT_EQ(
        without_addresses(result.err),
        "bcm2835-sim: a 4-byte read at pc ADDR of 0x3f200004 is outside /dev/mem's window (0xfe000000 to "
        "0xff7fffff)\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.events("write"), std::vector<nlohmann::json>{}) << "nothing reached a line";
}

// wiringPi's own failure passes through as the library gives it: without a
// memory device it prints its reason and ends the program itself, status 1,
// before the program can say anything; the board has seen no access.
TEST(ClassicWiringPiOnRegisters, WithoutAMemoryDeviceTheLibraryEndsTheProgramWithItsOwnLines)
{
    for (const char* name : {"hw/key_led", "hw/buz_sweep"}) {
        SCOPED_TRACE(name);
        const auto registers =
            on_registers(program(name), {.scenario = R"({"clock": "virtual", "bcm2835": {"init": "fail"}})"});
        EXPECT_EQ(registers.status, 1);
        EXPECT_EQ(registers.out, "");
        EXPECT_EQ(registers.err,
                  "wiringPiSetup: Unable to open /dev/mem or /dev/gpiomem: No such file or directory.\n"
                  "  Try running with sudo?\n");
        EXPECT_TRUE(registers.events("write").empty());
        EXPECT_TRUE(registers.events("fsel").empty());
    }
}

// How far apart the two boards may put a buz_sweep write, given the simulated
// run's delayMicroseconds calls before it: both boards charge 1 us a call or
// an access, so the PWM's writes are 4 us off at most (2 measured, 4 under the
// sanitizers, which read the clock as the thread starts); but a
// delayMicroseconds costs them apart (wiringPi's busy-waits on clock reads, 0
// returns at once), so the program's may be off by half a microsecond more
// for each delay before it (0.495 measured).
long long buz_sweep_write_tolerance_us(long long delays_before) { return 4 + (delays_before + 1) / 2; }

// The classic buz_sweep on wiringPi 2.44 against the simulated build, on the
// virtual clock: the same end and no output, and on the buzzer pin the same
// writes in order from each thread, the program's ("wpi": softPwmCreate's
// clear, then the sweep) and the software PWM's ("pwm": one write low a
// period, drifting by its write's cost on both boards). Times run from each
// run's first write, the clear, as a sanitizer's runtime reads the clock
// before it.
TEST(ClassicBuzSweepOnRegisters, SweepsAsTheSimulatedBuildDoes)
{
    const std::string scenario = R"({"clock": "virtual"})";
    const auto simulated = run(program("buz_sweep"), {.scenario = scenario});
    const auto registers = on_registers(program("hw/buz_sweep"), {.scenario = scenario});
    EXPECT_EQ(simulated.status, 0);
    EXPECT_EQ(registers.status, 0);
    EXPECT_EQ(registers.out, simulated.out);
    EXPECT_EQ(registers.err, simulated.err);
    struct Write {
        int level;
        long long t_us;
        long long delays_before;  // the simulated run's delayMicroseconds calls before it
    };
    const auto writes_of = [](const boardtest::Run& run, const char* lib) {
        std::vector<Write> writes;
        long long delays = 0;
        const auto first = run.events("write");
        const long long clear_us = first.empty() ? 0 : first[0]["t_us"].get<long long>();
        for (const auto& e : run.trace) {
            delays += e["ev"] == "delay_us";
            if (e["ev"] == "write" && e["lib"] == lib)
                writes.push_back({e["level"], e["t_us"].get<long long>() - clear_us, delays});
        }
        return writes;
    };
    const struct {
        const char* lib;
        size_t count;
        bool after_delays;  // its times move with the program's delays
    } threads[] = {{"wpi", 1 + 200 * 2 + 1, true}, {"pwm", 5, false}};
    for (const auto& thread : threads) {
        SCOPED_TRACE(thread.lib);
        const std::vector<Write> expected = writes_of(simulated, thread.lib),
                                 got = writes_of(registers, thread.lib);
        ASSERT_EQ(expected.size(), thread.count);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].level, expected[i].level);
            EXPECT_LE(std::abs(got[i].t_us - expected[i].t_us),
                      buz_sweep_write_tolerance_us(thread.after_delays ? expected[i].delays_before : 0));
        }
    }
}

// The tone as an independent decoder reads it from each board's waveform:
// sigrok's timing decoder, from rising edge to rising edge, as the PWM's
// writes low cut into a high half-period where the drift puts one. The same
// 200 cycles, each period within the write tolerance for the two delays it
// spans.
TEST(ClassicBuzSweepOnRegisters, DecodedToneSweepsAsTheSimulatedBuildDoes)
{
    const auto periods_us = [](const boardtest::Run& run) {
        const std::string text =
            boardtest::host_output("sigrok-cli -I vcd -i '" + run.waveform.string() +
                                   "' -P timing:data=WPI6_KEY2_BUZZER:edge=rising -A timing=time 2>&1");
        std::vector<double> periods;
        std::istringstream lines(text);
        for (std::string label, unit; lines >> label;) {
            double value = 0;
            lines >> value >> unit;
            EXPECT_EQ(label, "timing-1:") << text;
            EXPECT_EQ(unit, "μs") << text;
            periods.push_back(value);
            lines.ignore(1000, '\n');
        }
        return periods;
    };
    const std::string scenario = R"({"clock": "virtual"})";
    const auto simulated = run(program("buz_sweep"), {.scenario = scenario, .waveform = true});
    const auto registers = on_registers(program("hw/buz_sweep"), {.scenario = scenario, .waveform = true});
    ASSERT_EQ(simulated.status, 0) << simulated.err;
    ASSERT_EQ(registers.status, 0) << registers.err;
    const auto expected = periods_us(simulated), got = periods_us(registers);
    ASSERT_EQ(expected.size(), 200u - 1) << "200 rising edges";
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_LE(std::abs(got[i] - expected[i]), static_cast<double>(buz_sweep_write_tolerance_us(2)));
    }
    EXPECT_GT(expected.back(), 2 * expected.front()) << "the tone falls";
}

// The classic buz_sweep's records name its pin as the simulated board does:
// wiringPi pin 6, the program's own writes from its first thread as "wpi",
// the software PWM's from the thread the library starts as "pwm"; so the
// buzzer renders from its trace and its waveform alike.
TEST(ClassicWiringPiOnRegisters, BuzSweepsRecordsNameItsPinAndThreadsAndRenderAsSound)
{
    const auto result =
        on_registers(program("hw/buz_sweep"), {.scenario = R"({"clock": "virtual"})", .waveform = true});
    ASSERT_EQ(result.status, 0) << result.err;
    std::map<std::string, int> writes_by_lib;
    for (const auto& write : result.events("write")) {
        EXPECT_EQ(write["pin"], 6) << write;
        EXPECT_EQ(write["lib"], write["thread"] == 0 ? "wpi" : "pwm") << write;
        EXPECT_LE(write["thread"], 1) << write;
        writes_by_lib[write["lib"]]++;
    }
    EXPECT_GT(writes_by_lib["wpi"], 0);
    EXPECT_GT(writes_by_lib["pwm"], 0);
    EXPECT_NE(boardtest::read_file(result.waveform).find(" WPI6_KEY2_BUZZER $end"), std::string::npos);
    for (const auto& record : {result.trace_file, result.waveform}) {
        SCOPED_TRACE(record.string());
        const auto sound = run(BUZZER_SOUND, {.args = {record.string(), record.string() + ".wav"}});
        EXPECT_EQ(sound.err, "");
        EXPECT_EQ(sound.status, 0);
    }
}

}  // namespace
