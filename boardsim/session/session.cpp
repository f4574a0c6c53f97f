// SPDX-License-Identifier: GPL-3.0-or-later
#include "boardsim/session.h"

#include <memory>

#include "simulation.h"
#include "terminal_view.h"

namespace boardsim {

Scenario virtual_scenario()
{
    Scenario s = builtin_scenario();
    s.clock = ClockKind::Virtual;
    return s;
}

Session::Session(const Scenario& scenario)
{
    Simulation::current() = std::make_unique<Simulation>(scenario, Trace::in_memory(), Waveform());
    show_on_terminal(*Simulation::current());
}

Session::~Session() { Simulation::current().reset(); }

const std::vector<nlohmann::ordered_json>& Session::events() const
{
    return Simulation::current()->trace().events();
}

std::vector<nlohmann::ordered_json> Session::events(const char* ev) const
{
    std::vector<nlohmann::ordered_json> found;
    for (const auto& event : events())
        if (event["ev"] == ev)
            found.push_back(event);
    return found;
}

L3G4200DModel& Session::gyro() { return Simulation::current()->gyro().model(); }

uint64_t Session::now_us() const { return Simulation::current()->now_ns() / posix::NS_PER_US; }

}  // namespace boardsim
