// SPDX-License-Identifier: GPL-3.0-or-later
// The end of the process over a fault of the board's set-up or its records.
#pragma once

#include <string>

namespace boardsim {

// What the program wrote is flushed, whatever watches the board gives back
// what it holds, then one line on standard error, "boardsim: " and line,
// and status 2.
[[noreturn]] void end_with_fault(const std::string& line);

// The name fault lines start with, for a front that is a program of its own
// ("bcm2835-sim"); "boardsim" unless named.
void name_fault_lines(const char* name);

}  // namespace boardsim
