// SPDX-License-Identifier: GPL-3.0-or-later
// Brings SPI0 and the chip select up the way gyro_rate does, so driver tests
// start from the bus the driver expects.
#pragma once

#include <bcm2835.h>

inline void bring_up_gyro_bus(uint8_t bit_order = BCM2835_SPI_BIT_ORDER_MSBFIRST,
                              uint8_t mode = BCM2835_SPI_MODE3, uint8_t cs_pin = RPI_GPIO_P1_24)
{
    bcm2835_init();
    bcm2835_spi_begin();
    bcm2835_spi_setBitOrder(bit_order);
    bcm2835_spi_setDataMode(mode);
    bcm2835_spi_setClockDivider(BCM2835_SPI_CLOCK_DIVIDER_256);
    bcm2835_gpio_fsel(cs_pin, BCM2835_GPIO_FSEL_OUTP);
    bcm2835_gpio_write(cs_pin, HIGH);
}
