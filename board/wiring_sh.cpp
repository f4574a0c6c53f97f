// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the board's wiring as shell variable assignments, for the kernel VM
// (its /init and its test scripts): LED0=17 ... GYRO_CS=8, ONE_WIRE=26,
// WPI0=17 ..., the lines of the LEDs and keys in order (LED_LINES,
// KEY_LINES), the GPIO controller's label and line count, and the
// thermometer's serial.
#include <cstdio>
#include <optional>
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
    std::puts("# The add-on board: its BCM GPIO lines by part and by wiringPi pin, its GPIO controller, its "
              "thermometer.");
    for (const board::Wire& w : board::WIRING)
        std::printf("%s=%u\n", board::name(w).c_str(), w.bcm_line);
    for (int pin = 0; pin < board::WIRINGPI_PINS; pin++) {
        const std::optional<unsigned> line = board::bcm_line(pin);
        if (!line) {
            std::fprintf(stderr, "board_wiring_sh: wiringPi pin %d is wired to no BCM line\n", pin);
            return 1;
        }
        std::printf("WPI%d=%u\n", pin, *line);
    }
    std::printf("LED_LINES=\"%s\"\n", lines_of(board::Part::Led).c_str());
    std::printf("KEY_LINES=\"%s\"\n", lines_of(board::Part::Key).c_str());
    std::printf("GPIO_CHIP_LABEL=%s\nGPIO_LINES=%u\n", board::GPIO_CHIP_LABEL, board::GPIO_LINES);
    std::printf("W1_SENSOR_SERIAL=%.*s\nW1_SERIAL_SUFFIX=%.*s\n",
                static_cast<int>(board::W1_SENSOR_SERIAL.size()), board::W1_SENSOR_SERIAL.data(),
                static_cast<int>(board::W1_SERIAL_SUFFIX.size()), board::W1_SERIAL_SUFFIX.data());
    return 0;
}
