// SPDX-License-Identifier: GPL-3.0-or-later
#include "terminal_view.h"

#include <unistd.h>

#include <cstdio>

#include "posix/clock.h"

namespace boardsim {
namespace {

// A terminal reports no release: each keystroke holds its key this long, and
// the keyboard's auto-repeat keeps a key held down pressed.
constexpr uint64_t KEYSTROKE_HOLD_NS = 200 * posix::NS_PER_MS;

}  // namespace

void TerminalView::parts_in_use()
{
    if (board_.virtual_clock())
        return;
    if (board_.scenario().keys.empty()) {
        keyboard_ = TerminalKeys::open([this](int key) {
            board_.press_key(key, true);
            board_.at(board_.now_ns() + KEYSTROKE_HOLD_NS, [this, key] { board_.press_key(key, false); });
        });
        if (keyboard_)
            board_.wait_on_input(this);
    }
    live_leds_ = isatty(STDERR_FILENO);
}

// The LEDs are redrawn on every write, so each report line on the terminal
// starts with the LEDs as the press left them.
void TerminalView::part_line(const board::Wire& wire, bool level, bool /*driven*/)
{
    if (wire.part != board::Part::Led)
        return;
    lit_[wire.index] = level;
    if (live_leds_)
        draw_leds();
}

void TerminalView::draw_leds() const
{
    const auto lamp = [&](int led) { return lit_[led] ? "\u25CF" : "\u25CB"; };
    std::fprintf(stderr, "\r%sLEDs: %s %s %s %s  ", keyboard_ ? "keys 1-4  " : "", lamp(0), lamp(1), lamp(2),
                 lamp(3));
}

void TerminalView::poll(uint64_t now_ns)
{
    if (keyboard_)
        keyboard_->poll(now_ns);
}

void TerminalView::ending()
{
    board_.wait_on_input(nullptr);
    keyboard_.reset();
}

void show_on_terminal(Simulation& board) { board.observe(std::make_unique<TerminalView>(board)); }

}  // namespace boardsim
