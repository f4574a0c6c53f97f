// SPDX-License-Identifier: GPL-3.0-or-later
// key_led tried by hand, as a newcomer at a PC does: the real binary in a real
// terminal (a tmux pane), keys typed on the keyboard, the screen read back, and
// the terminal's mode compared before and after however the program ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.h"
#include "terminal.h"

namespace {

using namespace std::chrono_literals;
using boardtest::shell_command;
using boardtest::Terminal;

std::set<std::string> flags(const std::string& stty_output)
{
    std::set<std::string> words;
    std::istringstream in(stty_output);
    for (std::string w; in >> w;)
        words.insert(w);
    return words;
}

const std::string HINT = "keys 1-4  ";
const std::string ALL_DARK = HINT + "LEDs: \u25CB \u25CB \u25CB \u25CB";

std::string report(int key)
{
    std::string lamps;
    for (int led = 0; led < 4; led++)
        lamps += led == key ? " \u25CF" : " \u25CB";
    return HINT + "LEDs:" + lamps + "  press the key : " + std::to_string(key);
}

// key_led started with its process id in the file pid, so the test can find
// it, and with no core file when it is killed by an abort.
std::string key_led_with_pid()
{
    return "sh -c 'ulimit -c 0; echo $$ > pid; exec \"$@\"' sh " + shell_command("key_led");
}

pid_t key_led_pid(const Terminal& term) { return std::stoi(boardtest::read_file(term.dir() / "pid")); }

// The processor time the process has had, in clock ticks.
long cpu_ticks(pid_t pid)
{
    const std::string stat = boardtest::read_file("/proc/" + std::to_string(pid) + "/stat");
    // The fields after the command's name, from its state on: utime is the 12th, stime the 13th.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string skipped;
    for (int i = 0; i < 11; i++)
        fields >> skipped;
    long utime = 0, stime = 0;
    if (!(fields >> utime >> stime))
        throw std::runtime_error("no processor times in /proc/" + std::to_string(pid) + "/stat");
    return utime + stime;
}

// The program pauses half a second after each line, and a key typed and let
// go within that pause is not seen. Out of it, the program scans the keys
// without a break, and in it, it takes next to no processor time; so it is
// out once it has had 30 ms of processor time since its line, however slowly
// a loaded machine runs it.
void wait_out_the_pause(const Terminal& term)
{
    const pid_t pid = key_led_pid(term);
    const long start = cpu_ticks(pid);
    const long scanning = 3 * sysconf(_SC_CLK_TCK) / 100;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (cpu_ticks(pid) - start < scanning) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "key_led did not scan the keys again";
        std::this_thread::sleep_for(10ms);
    }
}

TEST(KeyLedByHand, TypedKeysLightTheirLedAloneAndPrintTheirLineWithoutEcho)
{
    Terminal term;
    term.start(key_led_with_pid());
    ASSERT_TRUE(term.wait_for(ALL_DARK)) << "the hint in front of the LEDs, all dark at start";

    const auto running = flags(term.mode());
    EXPECT_TRUE(running.count("-icanon")) << "no line buffering";
    EXPECT_TRUE(running.count("-echo")) << "no echo";
    EXPECT_TRUE(running.count("isig")) << "Ctrl-C still interrupts";

    // Keys other than 1 to 4 go in front of the last keystroke: had they
    // pressed anything, its line would come before the last one.
    const struct {
        const char* typed;
        int key;
    } strokes[] = {{"1", 0}, {"3", 2}, {"4", 3}, {"2", 1}, {"5a0 2", 1}};
    std::vector<std::string> expected;
    for (const auto& s : strokes) {
        SCOPED_TRACE(std::string("typed ") + s.typed);
        if (!expected.empty())
            wait_out_the_pause(term);
        term.type(s.typed);
        expected.push_back(report(s.key));
        ASSERT_TRUE(term.wait_for(expected.back()));
    }

    std::vector<std::string> reports;
    for (const auto& line : term.screen())
        if (line.find("LEDs") != std::string::npos)
            reports.push_back(line);
    EXPECT_EQ(Terminal::join(reports), Terminal::join(expected))
        << "one line a keystroke, in order, each in its own line; other keys press nothing";
}

void kill_key_led(const Terminal& term, int sig) { ASSERT_EQ(kill(key_led_pid(term), sig), 0); }

TEST(KeyLedByHand, TerminalGetsItsModeBackHoweverTheProgramEnds)
{
    const struct {
        const char* name;
        std::string scenario;  // JSON text, or empty for the built-in board
        std::function<void(Terminal&)> end;
        int status;
    } cases[] = {
        {"Ctrl-C", "", [](Terminal& t) { t.press("C-c"); }, 128 + SIGINT},
        // Long enough for the key and the mode to be seen while it runs, however loaded the machine.
        {"end_ms", R"({"end_ms": 5000})", [](Terminal&) {}, 128 + SIGTERM},
        {"kill", "", [](Terminal& t) { kill_key_led(t, SIGTERM); }, 128 + SIGTERM},
        {"hang-up signal", "", [](Terminal& t) { kill_key_led(t, SIGHUP); }, 128 + SIGHUP},
        {"abort", "", [](Terminal& t) { kill_key_led(t, SIGABRT); }, 128 + SIGABRT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal term;
        const std::string before = term.saved_mode("before");
        std::string line = key_led_with_pid();
        if (!c.scenario.empty()) {
            boardtest::write_file(term.dir() / "scenario.json", c.scenario);
            line = "BOARDSIM_SCENARIO=scenario.json " + line;
        }
        term.start(line);
        ASSERT_TRUE(term.wait_for(ALL_DARK));
        term.type("3");
        ASSERT_TRUE(term.wait_for(report(2)));
        ASSERT_NE(term.mode(), before) << "the program's own mode while it runs";

        c.end(term);
        ASSERT_TRUE(term.wait_for_prompt());
        term.expect_status(c.status);
        EXPECT_EQ(term.saved_mode("after"), before);
    }
}

TEST(KeyLedByHand, ProgramThatEndsByItselfGivesTheTerminalBack)
{
    Terminal term;
    const std::string before = term.saved_mode("before");
    term.run(shell_command("buz_sweep"));
    term.expect_status(0);
    EXPECT_EQ(term.saved_mode("after"), before);
}

TEST(KeyLedByHand, StoppedByCtrlZTheShellHasItsTerminalAndFgGivesTheKeysBack)
{
    Terminal term;
    const std::string before = term.saved_mode("before");
    term.start(shell_command("key_led"));
    ASSERT_TRUE(term.wait_for(ALL_DARK));

    term.press("C-z");
    ASSERT_TRUE(term.wait_for_prompt());
    EXPECT_EQ(term.saved_mode("stopped"), before) << "the shell's mode while the program is stopped";
    term.start("fg");
    term.type("2");
    ASSERT_TRUE(term.wait_for(report(1))) << "keys work again after fg";
    EXPECT_TRUE(flags(term.mode()).count("-icanon"));

    term.press("C-c");
    ASSERT_TRUE(term.wait_for_prompt());
    term.expect_status(128 + SIGINT);
    EXPECT_EQ(term.saved_mode("after"), before);
}

TEST(KeyLedByHand, ScriptedPressesLeaveTheKeyboardAndTheTerminalAlone)
{
    Terminal term;
    const std::string before = term.saved_mode("before");
    boardtest::write_file(term.dir() / "scenario.json",
                          R"({"end_ms": 2000, "keys": [{"key": 0, "down_ms": 1000, "up_ms": 1100}]})");
    term.start("BOARDSIM_SCENARIO=scenario.json " + shell_command("key_led"));
    ASSERT_TRUE(term.wait_for("LEDs: \u25CB \u25CB \u25CB \u25CB")) << "no hint";
    EXPECT_EQ(term.mode(), before);
    // Typed while the program scans with no pause, long before the scripted press.
    term.type("4");
    ASSERT_TRUE(term.wait_for("LEDs: \u25CF \u25CB \u25CB \u25CB  press the key : 0"));
    ASSERT_TRUE(term.wait_for_prompt());
    for (const auto& line : term.screen())
        EXPECT_EQ(line.find("press the key : 3"), std::string::npos) << "the keyboard pressed key 3";
}

}  // namespace
