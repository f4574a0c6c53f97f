// SPDX-License-Identifier: GPL-3.0-or-later
// A shell in a real terminal (a tmux pane) for tests that try a program by
// hand: keys typed, the screen read back, the terminal's mode read from
// outside.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "program_runner.h"

namespace boardtest {

// word as one word of a shell's command line.
std::string shell_quoted(const std::string& word);

// The command line that runs a built program, under the emulator in a cross build.
std::string shell_command(const std::string& program_name);

// A tmux server on a private socket with a window of fixed size, ended with
// the object. The shell is sh, which leaves the terminal's mode as a program
// left it, so a program's fault shows.
class Terminal {
public:
    Terminal();
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    const std::filesystem::path& dir() const { return dir_.path(); }

    // Keys by tmux's names: Enter, C-c, C-z, or a character.
    void press(const std::string& key);
    void type(const std::string& text);
    // Types a command line at the shell's prompt, once the prompt is there:
    // typed ahead of it, the line would be echoed before the prompt and the
    // command's output printed on the prompt's line.
    void start(const std::string& line);
    // Runs a command line in the shell and waits until it has finished.
    void run(const std::string& line);

    std::vector<std::string> screen() const;
    // Polls the screen until one of its lines reads exactly line.
    bool wait_for(const std::string& line) const;
    // Polls the screen until the shell asks for a command again, after a
    // program the test started has ended or stopped.
    bool wait_for_prompt() const;
    // The status of the last command, as the shell gives it.
    void expect_status(int status);
    // The terminal's mode as it is now, read from outside the pane.
    std::string mode() const;
    // The shell saves the terminal's mode into the file name, inside the pane.
    std::string saved_mode(const std::string& name);

    bool wait_until(const std::string& what,
                    const std::function<bool(const std::vector<std::string>&)>& seen) const;

    static std::string join(const std::vector<std::string>& lines);

private:
    std::string tmux(const std::string& args) const;

    TempDir dir_;
    std::filesystem::path socket_;
    std::string tty_;
    int commands_ = 0;
};

}  // namespace boardtest
