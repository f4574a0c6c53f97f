// SPDX-License-Identifier: GPL-3.0-or-later
// What the simulated board is asked to be: clock, faults, device inputs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace boardsim {

struct ScenarioError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class ClockKind { Real, Virtual };

// The latest end_ms and key time a scenario may give: about 35 years.
constexpr uint64_t MAX_SCENARIO_MS = 1ULL << 40;
// Scenarios are a few kilobytes; a larger file is refused, not read.
constexpr size_t MAX_SCENARIO_BYTES = 4 << 20;

struct GyroScenario {
    bool present = true;
    uint8_t miso = 0xFF;                          // what the data-in line reads when nothing drives it
    std::vector<std::array<int16_t, 3>> samples;  // raw counts, served in order
    std::array<double, 3> rate_dps{};             // used when samples is empty
    double noise_dps = 0.0;
    uint32_t seed = 1;
};

struct KeyPress {
    int key;  // 0 to 3; the board's wiring gives its pin
    uint64_t down_ms;
    uint64_t up_ms;
};

struct Scenario {
    ClockKind clock = ClockKind::Real;
    std::optional<uint64_t> end_ms;
    std::string soc = "bcm2835";  // the register-level board's SoC, a row of board/soc.h
    bool bcm2835_init_ok = true;
    bool bcm2835_spi_begin_ok = true;
    GyroScenario gyro;
    std::vector<KeyPress> keys;
    int wiringpi_setup_errno = 0;  // 0: the call succeeds
    int softpwm_errno = 0;
};

// Throws ScenarioError naming the fault; unknown or duplicated fields and
// out-of-range values are faults, nothing is guessed.
Scenario parse_scenario(std::string_view json_text);
// The same for a file, with the system's reason when it cannot be read.
Scenario read_scenario_file(const char* path);

// text as one line of printable ASCII for a message: other bytes escaped, and
// past max_bytes the middle left out.
std::string printable(std::string_view text, size_t max_bytes = 80);

// A still board with a small bias and noise, no key pressed, real clock.
Scenario builtin_scenario();

}  // namespace boardsim
