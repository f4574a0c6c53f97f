// SPDX-License-Identifier: GPL-3.0-or-later
// The board's page in a browser (BOARDSIM_PANEL) as a view of the board: what
// the board publishes goes onto the page, and what a person does there (hold
// a key, set a rate) goes to the board as its input.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "boardsim/scenario.h"
#include "panel.h"
#include "simulation.h"

namespace boardsim {

class PanelView : public BoardObserver {
public:
    // Throws PanelError with the reason the page cannot be served.
    PanelView(Simulation& board, uint16_t port);

    const Panel& panel() const { return panel_; }

    void parts_in_use() override;
    void part_line(const board::Wire& wire, bool level, bool driven) override;
    void key_held(int key, bool held) override;
    void gyro(const Rates& rate_dps, double full_scale_dps) override;
    void poll(uint64_t now_ns) override;

private:
    Simulation& board_;
    Panel panel_;
    // The page's keys press the board's once a program uses them, unless the
    // scenario presses them.
    bool taking_keys_ = false;
    std::array<bool, Panel::KEYS> held_{};
};

// The port BOARDSIM_PANEL asks for, if any, for a board of this scenario; a
// fault ends the process (end_with_fault).
std::optional<uint16_t> panel_port_from_environment(const Scenario& scenario);
// The page on the board, and one line on standard error saying where; the
// port it listens on. A fault ends the process.
uint16_t open_panel(Simulation& board, uint16_t port);

}  // namespace boardsim
