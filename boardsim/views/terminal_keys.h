// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard of the terminal on standard input, so the board can be tried by
// hand: keys 1 to 4 stand for the board's keys 0 to 3. While it is open the
// terminal has neither echo nor line buffering. However the process leaves it
// (exit, a signal that ends it, a stop by Ctrl-Z) the terminal gets its own mode
// back first, and ours again once the process runs in the foreground again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace boardsim {

class TerminalKeys {
public:
    using OnKey = std::function<void(int key)>;

    // Null when standard input is not a terminal.
    static std::unique_ptr<TerminalKeys> open(OnKey on_key);
    explicit TerminalKeys(OnKey on_key);
    ~TerminalKeys();
    TerminalKeys(const TerminalKeys&) = delete;
    TerminalKeys& operator=(const TerminalKeys&) = delete;

    // Reads what has been typed, at most once a millisecond of now_ns (any
    // clock) so a busy loop pays little for it: on_key for each key 1 to 4.
    void poll(uint64_t now_ns);
    // Sleeps for up to ns; true when typing (now read) or a signal cut the
    // sleep short.
    bool sleep_for(uint64_t ns);

private:
    // Our mode, unless the process is not in the terminal's foreground.
    bool ready();
    void read_keys();

    OnKey on_key_;
    bool usable_ = true;  // false once the terminal has hung up
    uint64_t next_poll_ns_ = 0;
};

}  // namespace boardsim
