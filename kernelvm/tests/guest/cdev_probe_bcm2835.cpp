// SPDX-License-Identifier: GPL-3.0-or-later
// cdev_probe bcm CALL...: the character-device library's bcm2835 half, call
// by call, as gyro_rate makes them.
#include <bcm2835.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "cdev_probe.h"

namespace probe {

int bcm_calls(std::span<char*> args)
{
    if (!bcm2835_init() || !bcm2835_spi_begin())
        return 1;
    const auto arg = [&](size_t n) {
        if (n >= args.size())
            usage("a call lacks an argument");
        return number(args[n]);
    };
    const auto byte = [&](size_t n) { return static_cast<uint8_t>(arg(n)); };
    for (size_t n = 0; n < args.size(); n += 2) {
        const std::string_view call = args[n];
        if (call == "order") {
            bcm2835_spi_setBitOrder(byte(n + 1));
        } else if (call == "mode") {
            bcm2835_spi_setDataMode(byte(n + 1));
        } else if (call == "divider") {
            bcm2835_spi_setClockDivider(static_cast<uint16_t>(arg(n + 1)));
        } else if (call == "cs") {
            bcm2835_gpio_fsel(RPI_GPIO_P1_24, BCM2835_GPIO_FSEL_OUTP);
            bcm2835_gpio_write(RPI_GPIO_P1_24, byte(n + 1));
        } else if (call == "transfer") {
            std::printf("%d\n", bcm2835_spi_transfer(byte(n + 1)));
        } else {
            usage("no such call: " + std::string(call));
        }
    }
    return 0;
}

}  // namespace probe
