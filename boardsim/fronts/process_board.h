// SPDX-License-Identifier: GPL-3.0-or-later
// The board a program's library calls act on: the board of this process,
// made from the environment at the first call (with the views it asks for)
// unless a test's session has put one there.
#pragma once

#include "simulation.h"

namespace boardsim {

void make_process_board();

inline Simulation& process_board()
{
    if (!Simulation::current())
        make_process_board();
    return *Simulation::current();
}

}  // namespace boardsim
