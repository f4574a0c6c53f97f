// SPDX-License-Identifier: GPL-3.0-or-later
// What the board tells whoever watches it (a view, a front that follows the
// keys): each call comes on the board's own thread, from inside the library
// call or timer that made the change. A view's input (a key, a rate) goes the
// other way, through the board's input calls (Simulation::press_key,
// Simulation::set_gyro_rate).
#pragma once

#include <array>
#include <cstdint>

#include "board/wiring.h"

namespace boardsim {

// Degrees per second about x, y and z.
using Rates = std::array<double, 3>;

class BoardObserver {
public:
    virtual ~BoardObserver() = default;

    // A program has set up the add-on board's pins (wiringPiSetup).
    virtual void parts_in_use() {}
    // A part's line after a front acted on it, changed or not: what is on it,
    // and whether a front drives it (an input drives nothing).
    virtual void part_line(const board::Wire& /*wire*/, bool /*level*/, bool /*driven*/) {}
    // Whether presses are in force on the key.
    virtual void key_held(int /*key*/, bool /*held*/) {}
    // The gyroscope's rate and the full scale its chip is set to, as either changes.
    virtual void gyro(const Rates& /*rate_dps*/, double /*full_scale_dps*/) {}
    // The board's time is now_ns: what has come in since (a key, a rate) goes
    // to the board now. Asked at most once a millisecond of the board's time.
    virtual void poll(uint64_t /*now_ns*/) {}
    // The process ends without unwinding (end_ms, a fault): what must be
    // given back first (a terminal's mode).
    virtual void ending() {}
};

// A view whose input must cut the board's pauses short (a terminal's keys):
// the board sleeps through a pause in it.
class InputWaiter {
public:
    virtual ~InputWaiter() = default;
    // Sleeps up to ns; true when input (now taken) or a signal cut it short.
    virtual bool sleep_for(uint64_t ns) = 0;
};

}  // namespace boardsim
