// SPDX-License-Identifier: GPL-3.0-or-later
#include "terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace boardtest {
namespace {

using namespace std::chrono_literals;

constexpr auto SCREEN_TIMEOUT = 20s;
const std::string PROMPT = "shell>";

}  // namespace

std::string shell_quoted(const std::string& word)
{
    std::string out = "'";
    for (char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string shell_command(const std::string& program_name)
{
    std::string line;
    for (const auto& word : emulator())
        line += shell_quoted(word) + " ";
    return line + shell_quoted(program(program_name));
}

Terminal::Terminal() : socket_(dir_.path() / "tmux.sock")
{
    tmux("-f /dev/null new-session -d -x 100 -y 40 -c " + shell_quoted(dir_.path().string()) +
         " 'env -u BOARDSIM_SCENARIO -u BOARDSIM_TRACE -u BOARDSIM_VCD PS1=\"" + PROMPT + " \" sh'");
    tty_ = tmux("display-message -p '#{pane_tty}'");
    tty_.erase(tty_.find_last_not_of('\n') + 1);
}

Terminal::~Terminal()
{
    try {
        tmux("kill-server");
    } catch (const std::exception&) {
        // already gone
    }
}

void Terminal::press(const std::string& key) { tmux("send-keys " + shell_quoted(key)); }

void Terminal::type(const std::string& text) { tmux("send-keys -l " + shell_quoted(text)); }

void Terminal::start(const std::string& line)
{
    ASSERT_TRUE(wait_for_prompt());
    type(line);
    press("Enter");
}

void Terminal::run(const std::string& line)
{
    const std::string done = "done-" + std::to_string(++commands_);
    start(line + "; echo " + done);
    ASSERT_TRUE(wait_for(done));
}

std::vector<std::string> Terminal::screen() const
{
    std::vector<std::string> lines;
    std::istringstream text(tmux("capture-pane -p"));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

bool Terminal::wait_for(const std::string& line) const
{
    return wait_until("a line \"" + line + "\"", [&](const std::vector<std::string>& lines) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    });
}

bool Terminal::wait_for_prompt() const
{
    return wait_until("the prompt", [](std::vector<std::string> lines) {
        while (!lines.empty() && lines.back().empty())
            lines.pop_back();
        // A ^C the terminal echoed may stand before it on its line.
        return !lines.empty() && lines.back().ends_with(PROMPT);
    });
}

void Terminal::expect_status(int status)
{
    run("echo status $?");
    EXPECT_TRUE(wait_for("status " + std::to_string(status)));
}

std::string Terminal::mode() const { return host_output("stty -a -F " + shell_quoted(tty_)); }

std::string Terminal::saved_mode(const std::string& name)
{
    run("stty -a > " + name);
    return read_file(dir() / name);
}

bool Terminal::wait_until(const std::string& what,
                          const std::function<bool(const std::vector<std::string>&)>& seen) const
{
    const auto deadline = std::chrono::steady_clock::now() + SCREEN_TIMEOUT;
    for (;;) {
        std::vector<std::string> lines;
        try {
            lines = screen();
        } catch (const std::runtime_error& e) {
            // A shell reading a terminal left with min 0 and no line
            // buffering reads end-of-file and ends, and the pane with it.
            ADD_FAILURE() << "the terminal is gone while waiting for " << what << ": " << e.what();
            return false;
        }
        if (seen(lines))
            return true;
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "not on the screen: " << what << "\n" << join(lines);
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
}

std::string Terminal::join(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& l : lines)
        text += l + "\n";
    return text;
}

std::string Terminal::tmux(const std::string& args) const
{
    // Apart from any tmux the tests themselves run in.
    return host_output("env -u TMUX tmux -S " + shell_quoted(socket_.string()) + " " + args + " 2>&1");
}

}  // namespace boardtest
