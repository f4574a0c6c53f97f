// SPDX-License-Identifier: GPL-3.0-or-later
#include "process_board.h"

#include <optional>

#include "panel_view.h"
#include "terminal_view.h"

namespace boardsim {

// In the order a fault is found: the scenario, the panel's variable, the
// records; a refused panel truncates no record.
void make_process_board()
{
    const Scenario scenario = Simulation::scenario_from_environment();
    const std::optional<uint16_t> port = panel_port_from_environment(scenario);
    Simulation::current() = Simulation::from_environment(scenario);
    Simulation& board = *Simulation::current();
    show_on_terminal(board);
    if (port)
        open_panel(board, *port);
}

}  // namespace boardsim
