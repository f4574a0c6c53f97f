// SPDX-License-Identifier: GPL-3.0-or-later
// The add-on board's wiring: the BCM GPIO line of each part, and the wiringPi
// pin that names it where the programs use wiringPi. The simulated board, the
// character-device library and the kernel VM's test scripts (through the
// shell form that board_wiring_sh writes) all take it from here.
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace board {

enum class Part { Led, Key, Buzzer, GyroChipSelect };

inline constexpr int NO_WIRINGPI_PIN = -1;

struct Wire {
    Part part;
    int index;         // LED or key 0 to 3; 0 for a part there is one of
    int wiringpi_pin;  // NO_WIRINGPI_PIN: named by BCM number only (gyro_rate)
    unsigned bcm_line;
};

// wiringPi pins 0 to 7 are BCM lines 17, 18, 27, 22, 23, 24, 25, 4, as
// wiringPi numbers them; the buzzer shares pin 6 with key 2.
inline constexpr std::array WIRING = {
    Wire{Part::Led, 0, 0, 17}, Wire{Part::Led, 1, 1, 18},
    Wire{Part::Led, 2, 2, 27}, Wire{Part::Led, 3, 3, 22},
    Wire{Part::Key, 0, 4, 23}, Wire{Part::Key, 1, 5, 24},
    Wire{Part::Key, 2, 6, 25}, Wire{Part::Buzzer, 0, 6, 25},
    Wire{Part::Key, 3, 7, 4},  Wire{Part::GyroChipSelect, 0, NO_WIRINGPI_PIN, 8},
};

// wiringPi pins 0 to WIRINGPI_PINS - 1 are on the board; no other.
inline constexpr int WIRINGPI_PINS = std::ranges::max(WIRING, {}, &Wire::wiringpi_pin).wiringpi_pin + 1;

constexpr int count(Part part) { return static_cast<int>(std::ranges::count(WIRING, part, &Wire::part)); }

constexpr const Wire& wire(Part part, int index = 0)
{
    return *std::ranges::find_if(WIRING, [&](const Wire& w) { return w.part == part && w.index == index; });
}

// The BCM line of a wiringPi pin, or nothing for a pin the board does not have.
constexpr std::optional<unsigned> bcm_line(int wiringpi_pin)
{
    const auto* found = std::ranges::find(WIRING, wiringpi_pin, &Wire::wiringpi_pin);
    if (wiringpi_pin == NO_WIRINGPI_PIN || found == WIRING.end())
        return std::nullopt;
    return found->bcm_line;
}

// "LED0", "KEY2", "BUZZER", "GYRO_CS".
inline std::string name(const Wire& w)
{
    switch (w.part) {
    case Part::Led:
        return "LED" + std::to_string(w.index);
    case Part::Key:
        return "KEY" + std::to_string(w.index);
    case Part::Buzzer:
        return "BUZZER";
    case Part::GyroChipSelect:
        return "GYRO_CS";
    }
    return {};
}

}  // namespace board
