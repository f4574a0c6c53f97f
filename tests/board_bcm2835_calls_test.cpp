// SPDX-License-Identifier: GPL-3.0-or-later
// What the bcm2835 calls mean to every back end where it is more than a
// table: the SPI clock a divider gives at the BCM2835's 250 MHz core clock,
// and LSB first as bytes reversed.
#include <bcm2835.h>
#include <gtest/gtest.h>

#include <string>

#include "board/bcm2835_calls.h"

namespace {

TEST(Bcm2835Calls, DividerGivesTheCoreClockOverItsEvenPartWithZeroMeaning65536)
{
    const struct {
        uint16_t divider;
        uint32_t hz;
    } cases[] = {
        {BCM2835_SPI_CLOCK_DIVIDER_256, 976562},
        {257, 976562},
        {2, 125'000'000},
        {0, 3814},
        {1, 3814},
        {65534, 3814},
        {BCM2835_SPI_CLOCK_DIVIDER_64, 3906250},
        {100, 2'500'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("divider " + std::to_string(c.divider));
        EXPECT_EQ(board::spi_clock_hz(c.divider), c.hz);
    }
}

TEST(Bcm2835Calls, LsbFirstReversesEachByte)
{
    const struct {
        uint8_t byte, reversed;
    } cases[] = {{0x01, 0x80}, {0xA3, 0xC5}, {0xE8, 0x17}, {0xFF, 0xFF}, {0x00, 0x00}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.byte));
        EXPECT_EQ(board::reversed(c.byte), c.reversed);
        EXPECT_EQ(board::reversed(c.reversed), c.byte);
    }
}

}  // namespace
