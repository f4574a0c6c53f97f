// SPDX-License-Identifier: GPL-3.0-or-later
#include "line_signals.h"

#include "board/wiring.h"

namespace boardsim {

std::string wiringpi_signal(int pin)
{
    std::string name = "WPI" + std::to_string(pin);
    for (const board::Wire& w : board::WIRING)
        if (w.wiringpi_pin == pin)
            name += "_" + board::name(w);
    return name;
}

std::string gpio_signal(unsigned line)
{
    std::string name = "GPIO" + std::to_string(line);
    for (const board::Wire& w : board::WIRING)
        if (w.bcm_line == line)
            name += "_" + board::name(w);
    return name;
}

}  // namespace boardsim
