// SPDX-License-Identifier: GPL-3.0-or-later
// The board on the terminal, for a person trying a program by hand on the
// real clock: the LEDs drawn on standard error as they are set, and keys 1 to
// 4 typed on standard input pressing the board's keys 0 to 3 (when the
// scenario presses none). Both start once a program uses the board's parts.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "board/wiring.h"
#include "simulation.h"
#include "terminal_keys.h"

namespace boardsim {

class TerminalView : public BoardObserver, public InputWaiter {
public:
    explicit TerminalView(Simulation& board) : board_(board) {}

    void parts_in_use() override;
    void part_line(const board::Wire& wire, bool level, bool driven) override;
    void poll(uint64_t now_ns) override;
    void ending() override;
    bool sleep_for(uint64_t ns) override { return keyboard_->sleep_for(ns); }

private:
    void draw_leds() const;

    Simulation& board_;
    std::unique_ptr<TerminalKeys> keyboard_;
    bool live_leds_ = false;
    std::array<bool, board::count(board::Part::Led)> lit_{};
};

// The terminal's view on the board, which the board keeps.
void show_on_terminal(Simulation& board);

}  // namespace boardsim
