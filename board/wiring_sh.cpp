// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the board's wiring as shell variable assignments, for the test
// scripts that run inside the kernel VM: LED0=17 ... GYRO_CS=8, WPI0=17 ...,
// and the lines of the LEDs and keys in order, LED_LINES and KEY_LINES.
#include <cstdio>
#include <string>

#include "board/wiring.h"

namespace {

std::string lines_of(board::Part part)
{
    std::string out;
    for (int index = 0; index < board::count(part); index++)
        out += (index ? " " : "") + std::to_string(board::wire(part, index).bcm_line);
    return out;
}

}  // namespace

int main()
{
    std::puts("# The add-on board's BCM GPIO lines, by part and by wiringPi pin.");
    for (const board::Wire& w : board::WIRING)
        std::printf("%s=%u\n", board::name(w).c_str(), w.bcm_line);
    for (int pin = 0; pin < board::WIRINGPI_PINS; pin++)
        std::printf("WPI%d=%u\n", pin, *board::bcm_line(pin));
    std::printf("LED_LINES=\"%s\"\n", lines_of(board::Part::Led).c_str());
    std::printf("KEY_LINES=\"%s\"\n", lines_of(board::Part::Key).c_str());
    return 0;
}
