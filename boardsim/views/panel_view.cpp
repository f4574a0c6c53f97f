// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel_view.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "board/wiring.h"

namespace boardsim {
namespace {

Panel::Takes what_the_page_takes(const Scenario& scenario)
{
    return {.keys = scenario.keys.empty(), .rate = scenario.gyro.present && scenario.gyro.samples.empty()};
}

}  // namespace

PanelView::PanelView(Simulation& board, uint16_t port)
    : board_(board), panel_(port, what_the_page_takes(board.scenario()), board.gyro().model().rate_dps(),
                            board.real_start_ns())
{
    panel_.show_full_scale(board.gyro().model().full_scale_dps());
}

void PanelView::parts_in_use() { taking_keys_ = board_.scenario().keys.empty(); }

// An LED lit by a high level; the buzzer sounding with what the pin drives.
void PanelView::part_line(const board::Wire& wire, bool level, bool driven)
{
    if (wire.part == board::Part::Led)
        panel_.show_led(wire.index, level);
    else if (wire.part == board::Part::Buzzer)
        panel_.show_buzzer(driven && level, board_.now_ns());
}

void PanelView::key_held(int key, bool held) { panel_.show_key(key, held); }

void PanelView::gyro(const Rates& /*rate_dps*/, double full_scale_dps)
{
    panel_.show_full_scale(full_scale_dps);
}

void PanelView::poll(uint64_t now_ns)
{
    const std::array<bool, Panel::KEYS> held = panel_.keys_held(now_ns);
    for (int key = 0; key < Panel::KEYS; key++) {
        if (held[key] != held_[key] && taking_keys_) {
            held_[key] = held[key];
            board_.press_key(key, held[key]);
        }
    }
    if (const std::optional<Panel::Rates> rate = panel_.new_rate())
        board_.set_gyro_rate(*rate);
}

std::optional<uint16_t> panel_port_from_environment(const Scenario& scenario)
{
    const char* text = std::getenv("BOARDSIM_PANEL");
    if (!text)
        return std::nullopt;
    const std::optional<uint16_t> port = parse_panel_port(text);
    if (!port)
        end_with_fault("BOARDSIM_PANEL: \"" + printable(text) + "\" is not a port number (0 to 65535)");
    // A page follows the board as a person does, in real time.
    if (scenario.clock == ClockKind::Virtual)
        end_with_fault("BOARDSIM_PANEL: the panel needs the real clock, and the scenario's is virtual");
    return port;
}

uint16_t open_panel(Simulation& board, uint16_t port)
{
    std::unique_ptr<PanelView> view;
    try {
        view = std::make_unique<PanelView>(board, port);
    } catch (const PanelError& e) {
        end_with_fault(std::string("BOARDSIM_PANEL: ") + e.what());
    }
    const uint16_t listening = view->panel().port();
    std::fprintf(stderr, "boardsim: panel at %s\n", view->panel().address().c_str());
    board.observe(std::move(view));
    return listening;
}

}  // namespace boardsim
