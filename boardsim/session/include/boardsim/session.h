// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated board, for in-process use by tests: a Session replaces the
// board of this process with a fresh one for its lifetime and keeps its trace
// in memory. Only tests link it (boardsim_session); programs call the C
// libraries' functions.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "boardsim/l3g4200d_model.h"
#include "boardsim/scenario.h"

namespace boardsim {

// A scenario on the virtual clock, everything else as the built-in board.
Scenario virtual_scenario();

class Session {
public:
    explicit Session(const Scenario& scenario = virtual_scenario());
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::vector<nlohmann::ordered_json>& events() const;
    // Only the events named ev, in order.
    std::vector<nlohmann::ordered_json> events(const char* ev) const;
    L3G4200DModel& gyro();
    uint64_t now_us() const;
};

}  // namespace boardsim
