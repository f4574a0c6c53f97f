// SPDX-License-Identifier: GPL-3.0-or-later
// What the wiringPi calls act on: pins 0 to 7 of the add-on board, as its
// wiring table has them: LEDs on 0 to 3, keys on 4 to 7 (pressed: shorted to
// ground), the buzzer on 6 beside key 2, and the library's software PWM,
// served from the board's timers.
#pragma once

#include <array>
#include <cstdint>

#include "board/soft_pwm.h"
#include "board/wiring.h"

namespace boardsim {

struct WiringPiState {
    static constexpr int PINS = board::WIRINGPI_PINS;
    static constexpr int LEDS = board::count(board::Part::Led);
    static constexpr int FIRST_KEY = board::wire(board::Part::Key).wiringpi_pin;
    static constexpr int KEYS = board::count(board::Part::Key);
    static constexpr std::array<int, PINS> NONE = [] {
        std::array<int, PINS> every_pin{};
        every_pin.fill(-1);
        return every_pin;
    }();

    bool setup_called = false;
    bool ready = false;      // wiringPiSetup has succeeded
    bool live_leds = false;  // LEDs drawn on the terminal
    bool keyboard = false;   // keys typed on the terminal press the keys
    std::array<uint8_t, PINS> mode{};
    std::array<uint8_t, PINS> pud{};
    std::array<uint8_t, PINS> latch{};       // what the pin drives while an output
    std::array<uint8_t, PINS> level{};       // what is on the pin
    std::array<int, PINS> last_read = NONE;  // the level last traced as read
    std::array<int, KEYS> held{};            // presses in force, per key
    std::array<board::SoftPwm, PINS> pwm{};
    std::array<int, PINS> wave = NONE;  // waveform signal ids
};

}  // namespace boardsim
