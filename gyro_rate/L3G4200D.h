// SPDX-License-Identifier: GPL-3.0-or-later
// STMicroelectronics L3G4200D three-axis gyroscope on SPI0, chip select on
// BCM GPIO 8 driven by hand. Every transaction with the chip is made here;
// main sets up SPI0 and the chip-select pin before the first one.
#ifndef L3G4200D_H
#define L3G4200D_H

#include <stdint.h>

// Register addresses, in the order of the chip's register map.
const uint8_t WHO_AM_I = 0x0F;
const uint8_t CTRL_REG1 = 0x20;
const uint8_t CTRL_REG2 = 0x21;
const uint8_t CTRL_REG3 = 0x22;
const uint8_t CTRL_REG4 = 0x23;
const uint8_t CTRL_REG5 = 0x24;
const uint8_t OUT_X_L = 0x28;

// CTRL_REG4: full-scale selection
const uint8_t CTRL_REG4_FS_MASK = 0x30;
const uint8_t CTRL_REG4_FS_SHIFT = 4;

// Command byte, the first byte of every transaction
const uint8_t SPI_READ = 0x80;
const uint8_t SPI_AUTO_INCREMENT = 0x40;
const uint8_t SPI_ADDRESS_MASK = 0x3F;

uint8_t read_buffer(uint8_t addr);
void read_buffer8(uint8_t addr, uint8_t* buf, uint8_t count);
void write_buffer8(uint8_t addr, const uint8_t* buf, uint8_t count);

void Init_L3G4200D(void);
void READ_L3G4200D(float* x, float* y, float* z);

void Delay_1ms(uint32_t ms);
void Delay_1us(uint32_t us);

#endif
