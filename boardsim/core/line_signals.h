// SPDX-License-Identifier: GPL-3.0-or-later
// The board's lines on the waveform, named as the program's library numbers
// them and then by every part on them, for whichever front draws them.
#pragma once

#include <string>

namespace boardsim {

// "WPI6_KEY2_BUZZER": wiringPi pin 6.
std::string wiringpi_signal(int pin);
// "GPIO25_KEY2_BUZZER": BCM line 25.
std::string gpio_signal(unsigned line);

}  // namespace boardsim
