// SPDX-License-Identifier: GPL-3.0-or-later
// wiringPi pins 0 to 7 of the add-on board: LEDs on 0 to 3, keys on 4 to 7
// (pressed: shorted to ground), the buzzer on 6 beside key 2, and the
// library's software PWM, served from the board's timers.
#pragma once

#include <array>
#include <cstdint>

namespace boardsim {

struct WiringPiHalf {
    static constexpr int PINS = 8;
    static constexpr int LEDS = 4;
    static constexpr int FIRST_KEY = 4;
    static constexpr int KEYS = 4;
    // pinMode and pullUpDnControl values, as the library numbers them.
    static constexpr uint8_t MODE_OUTPUT = 1;
    static constexpr uint8_t PULL_UP = 2;
    static constexpr uint64_t PWM_PULSE_NS = 100'000;  // the library's 100 us unit

    struct SoftPwm {
        int value = 0;
        int range = 0;
    };

    bool setup_called = false;
    bool ready = false;      // wiringPiSetup has succeeded
    bool live_leds = false;  // LEDs drawn on the terminal
    bool keyboard = false;   // keys typed on the terminal press the keys
    std::array<uint8_t, PINS> mode{};
    std::array<uint8_t, PINS> pud{};
    std::array<uint8_t, PINS> latch{};  // what the pin drives while an output
    std::array<uint8_t, PINS> level{};  // what is on the pin
    std::array<int, PINS> last_read{-1, -1, -1, -1, -1, -1, -1, -1};
    std::array<int, KEYS> held{};  // presses in force, per key
    std::array<SoftPwm, PINS> pwm{};
    std::array<int, PINS> wave{-1, -1, -1, -1, -1, -1, -1, -1};  // waveform signal ids
};

}  // namespace boardsim
