// SPDX-License-Identifier: GPL-3.0-or-later
// What the bcm2835 calls that gyro_rate makes mean on the BCM2835, decided
// once for every back end (the simulated board, the character-device library):
// the SPI clock a divider gives, the mode and bit order, a pin function.
#pragma once

#include <bcm2835.h>

#include <cstdint>
#include <optional>

#include "board/gpio.h"

namespace board {

// The controller's CDIV: the core clock divided by an even number, odd
// values rounded down, and 0 meaning 65536.
constexpr uint32_t spi_divisor(uint16_t divider)
{
    const uint32_t even = divider & ~1U;
    return even == 0 ? 65536 : even;
}

// Divider 256 gives 976562 Hz (976.5625 kHz).
constexpr uint32_t spi_clock_hz(uint16_t divider) { return BCM2835_CORE_CLK_HZ / spi_divisor(divider); }

// Modes 0 to 3 are the usual SPI modes: CPOL in bit 1, CPHA in bit 0.
constexpr uint8_t spi_mode(uint8_t data_mode) { return data_mode & 3; }

constexpr bool lsb_first(uint8_t bit_order) { return bit_order == BCM2835_SPI_BIT_ORDER_LSBFIRST; }

// The controller only shifts MSB first: LSB first is each byte reversed on its
// way out and in, as the bcm2835 library does it.
constexpr uint8_t reversed(uint8_t byte)
{
    uint8_t out = 0;
    for (int bit = 0; bit < 8; bit++)
        out = static_cast<uint8_t>(out << 1 | ((byte >> bit) & 1));
    return out;
}

// bcm2835_gpio_fsel: a plain input or output; nothing for the alternate
// functions, which hand the pin to a peripheral.
constexpr std::optional<Direction> fsel_direction(uint8_t fsel)
{
    switch (fsel) {
    case BCM2835_GPIO_FSEL_INPT:
        return Direction::Input;
    case BCM2835_GPIO_FSEL_OUTP:
        return Direction::Output;
    default:
        return std::nullopt;
    }
}

}  // namespace board
