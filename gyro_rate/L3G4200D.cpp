// SPDX-License-Identifier: GPL-3.0-or-later
// L3G4200D driver: SPI framing, configuration and conversion to degrees per
// second. Stateless: the full-scale setting is read back from the chip on
// every sample, so whatever CTRL_REG4 holds is what the conversion uses.
#include "L3G4200D.h"

#include <bcm2835.h>

// CS is driven by hand: the controller's own CE0 would drop between bytes.
const uint8_t CS_PIN = RPI_GPIO_P1_24;  // BCM GPIO 8

// Clocked out while the chip answers a read.
const uint8_t DUMMY = 0xFF;

// CTRL_REG1 to CTRL_REG5: 800 Hz output rate with 30 Hz bandwidth, all axes on;
// high-pass cut-off code 1 (filter unused); data-ready on INT2;
// 250 dps full scale, low byte first, 4-wire SPI; output after the second
// low-pass filter.
const uint8_t CONFIG[] = {0xCF, 0x01, 0x08, 0x00, 0x02};

// Millidegrees per second per digit, indexed by CTRL_REG4's FS field.
const float SENSITIVITY_MDPS[] = {8.75f, 17.5f, 70.0f, 70.0f};

static void select_chip(void) { bcm2835_gpio_write(CS_PIN, LOW); }

static void deselect_chip(void) { bcm2835_gpio_write(CS_PIN, HIGH); }

uint8_t read_buffer(uint8_t addr)
{
    select_chip();
    bcm2835_spi_transfer(SPI_READ | (addr & 0x7F));
    uint8_t value = bcm2835_spi_transfer(DUMMY);
    deselect_chip();
    return value;
}

void read_buffer8(uint8_t addr, uint8_t* buf, uint8_t count)
{
    select_chip();
    bcm2835_spi_transfer(SPI_READ | SPI_AUTO_INCREMENT | (addr & SPI_ADDRESS_MASK));
    for (uint8_t n = 0; n < count; n++)
        buf[n] = bcm2835_spi_transfer(DUMMY);
    deselect_chip();
}

void write_buffer8(uint8_t addr, const uint8_t* buf, uint8_t count)
{
    select_chip();
    bcm2835_spi_transfer(SPI_AUTO_INCREMENT | addr);
    for (uint8_t n = 0; n < count; n++)
        bcm2835_spi_transfer(buf[n]);
    deselect_chip();
}

void Init_L3G4200D(void) { write_buffer8(CTRL_REG1, CONFIG, sizeof CONFIG); }

static float to_dps(uint8_t low, uint8_t high, float sensitivity)
{
    int16_t sample = (int16_t)(high << 8 | low);
    return (float)sample * sensitivity / 1000.0f;
}

void READ_L3G4200D(float* x, float* y, float* z)
{
    uint8_t out[6];
    read_buffer8(SPI_READ | OUT_X_L, out, sizeof out);
    uint8_t fs = (read_buffer(CTRL_REG4) & CTRL_REG4_FS_MASK) >> CTRL_REG4_FS_SHIFT;
    float sensitivity = SENSITIVITY_MDPS[fs];

    *x = to_dps(out[0], out[1], sensitivity);
    *y = to_dps(out[2], out[3], sensitivity);
    *z = to_dps(out[4], out[5], sensitivity);
}

void Delay_1ms(uint32_t ms) { bcm2835_delay(ms); }

void Delay_1us(uint32_t us) { bcm2835_delayMicroseconds((uint64_t)us); }
