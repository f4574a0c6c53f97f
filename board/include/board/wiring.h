// SPDX-License-Identifier: GPL-3.0-or-later
// The add-on board's wiring: the BCM GPIO line of each part, and the wiringPi
// pin that names it where the programs use wiringPi; the GPIO controller it
// hangs on and the thermometer's serial. The simulated board, the
// character-device library and the kernel VM (its /init, modules and test
// scripts, through the shell form that board_wiring_sh writes) all take it
// from here.
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace board {

// The BCM2835's GPIO controller, as the Pi's kernel names it and its lines.
inline constexpr const char* GPIO_CHIP_LABEL = "pinctrl-bcm2835";
inline constexpr unsigned GPIO_LINES = 54;
// bcm2835_spi_begin hands GPIO 7 (CE1) to 11 (SCLK) to SPI0: CE1, CE0 (the
// gyroscope's chip select, which gyro_rate takes back), MISO, MOSI, SCLK.
inline constexpr unsigned SPI0_FIRST_LINE = 7, SPI0_LAST_LINE = 11;

// The DS18B20's 48-bit serial, as the simulated boards' sensor answers to it:
// the kernel names it 28-000004e3b0ff, and w1_temp reads it by the suffix
// after the "28-00000" that the program fixes.
inline constexpr std::string_view W1_SENSOR_SERIAL = "000004e3b0ff";
inline constexpr std::string_view W1_SERIAL_SUFFIX = W1_SENSOR_SERIAL.substr(5);

enum class Part { Led, Key, Buzzer, GyroChipSelect, OneWire };

inline constexpr int NO_WIRINGPI_PIN = -1;

struct Wire {
    Part part;
    int index;         // LED or key 0 to 3; 0 for a part there is one of
    int wiringpi_pin;  // NO_WIRINGPI_PIN: named by BCM number only (gyro_rate, the kernel's 1-Wire)
    unsigned bcm_line;
};

// wiringPi pins 0 to 7 are BCM lines 17, 18, 27, 22, 23, 24, 25, 4, as
// wiringPi numbers them; the buzzer shares pin 6 with key 2. The DS18B20's
// data line is BCM 26 (header pin 37), which the kernel's w1-gpio driver
// drives (dtoverlay=w1-gpio,gpiopin=26 in config.txt): the overlay's default,
// GPIO 4, is key 3's.
inline constexpr std::array WIRING = {
    Wire{Part::Led, 0, 0, 17},
    Wire{Part::Led, 1, 1, 18},
    Wire{Part::Led, 2, 2, 27},
    Wire{Part::Led, 3, 3, 22},
    Wire{Part::Key, 0, 4, 23},
    Wire{Part::Key, 1, 5, 24},
    Wire{Part::Key, 2, 6, 25},
    Wire{Part::Buzzer, 0, 6, 25},
    Wire{Part::Key, 3, 7, 4},
    Wire{Part::GyroChipSelect, 0, NO_WIRINGPI_PIN, 8},
    Wire{Part::OneWire, 0, NO_WIRINGPI_PIN, 26},
};

// Each part has a line of its own, but for the buzzer beside key 2; the
// gyroscope's chip select is the only part among SPI0's lines.
constexpr bool each_part_on_its_own_line()
{
    const auto shared_on_purpose = [](const Wire& a, const Wire& b) {
        const auto key_2 = [](const Wire& w) { return w.part == Part::Key && w.index == 2; };
        return (key_2(a) && b.part == Part::Buzzer) || (key_2(b) && a.part == Part::Buzzer);
    };
    for (const Wire& w : WIRING) {
        if (w.bcm_line >= GPIO_LINES)
            return false;
        const bool on_spi0 = w.bcm_line >= SPI0_FIRST_LINE && w.bcm_line <= SPI0_LAST_LINE;
        if (on_spi0 != (w.part == Part::GyroChipSelect))
            return false;
    }
    for (auto a = WIRING.begin(); a != WIRING.end(); ++a)
        for (auto b = a + 1; b != WIRING.end(); ++b)
            if (a->bcm_line == b->bcm_line && !shared_on_purpose(*a, *b))
                return false;
    return true;
}
static_assert(each_part_on_its_own_line(), "each part of the board needs a GPIO line of its own, off SPI0's");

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

// "LED0", "KEY2", "BUZZER", "GYRO_CS", "ONE_WIRE".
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
    case Part::OneWire:
        return "ONE_WIRE";
    }
    return {};
}

}  // namespace board
