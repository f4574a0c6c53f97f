// SPDX-License-Identifier: GPL-3.0-or-later
// gyro_rate: calibrates the L3G4200D's zero-rate bias while the board lies
// still, then reports bias-corrected rates once every 100 readings, for ever.
#include <bcm2835.h>
#include <stdio.h>
#include <string.h>

#include "L3G4200D.h"

const uint16_t CALIBRATION_READINGS = 100;
const uint32_t CALIBRATION_PAUSE_MS = 10;
const uint8_t PASSES_PER_REPORT = 100;
const uint8_t REPORT_PASS = 10;
const uint32_t REPORT_PAUSE_MS = 1000;

float xyz[3];
uint8_t t;

void data_int(float* bias)
{
    float samples[CALIBRATION_READINGS][3];
    memset(samples, 0, sizeof samples);

    for (uint16_t i = 0; i < CALIBRATION_READINGS; i++) {
        READ_L3G4200D(&samples[i][0], &samples[i][1], &samples[i][2]);
        Delay_1ms(CALIBRATION_PAUSE_MS);
        bias[0] += samples[i][0];
        bias[1] += samples[i][1];
        bias[2] += samples[i][2];
    }
    bias[0] /= (float)CALIBRATION_READINGS;
    bias[1] /= (float)CALIBRATION_READINGS;
    bias[2] /= (float)CALIBRATION_READINGS;
}

int main(void)
{
    float bias[3] = {0, 0, 0};

    // To a file or a pipe, as on a terminal, each line leaves as it ends: the
    // program ends only by a signal, which would lose a buffer's worth.
    setvbuf(stdout, NULL, _IOLBF, 0);

    if (!bcm2835_init())
        return 1;

    // Without root the library maps only the GPIO block, and every SPI call
    // after a failed begin would touch unmapped memory.
    if (!bcm2835_spi_begin()) {
        fputs("Unable to set up SPI0 (with the bcm2835 library this needs root: run it with sudo)\n", stderr);
        return 1;
    }
    bcm2835_spi_setBitOrder(BCM2835_SPI_BIT_ORDER_MSBFIRST);
    bcm2835_spi_setDataMode(BCM2835_SPI_MODE3);
    bcm2835_spi_setClockDivider(BCM2835_SPI_CLOCK_DIVIDER_256);
    // After spi_begin, which would hand GPIO 8 back to the controller as CE0.
    bcm2835_gpio_fsel(RPI_GPIO_P1_24, BCM2835_GPIO_FSEL_OUTP);
    bcm2835_gpio_write(RPI_GPIO_P1_24, HIGH);

    Init_L3G4200D();
    puts("\rl3f4200D ID ..\r");
    puts("\r\n******In the initialization!  Do not move the module!!******\r");

    data_int(bias);
    printf("bet0=%f rad/s\r\n", bias[0]);
    printf("bet1=%f rad/s\r\n", bias[1]);
    printf("bet2=%f rad/s\r\n", bias[2]);
    puts("\r\n*************************************************\r");

    for (;;) {
        READ_L3G4200D(&xyz[0], &xyz[1], &xyz[2]);
        // Truncate toward zero, so anything under one degree per second reads 0.
        for (int axis = 0; axis < 3; axis++)
            xyz[axis] = (float)(int32_t)(xyz[axis] - bias[axis]);
        for (int axis = 0; axis < 3; axis++)
            xyz[axis] = xyz[axis] / 100.0f;

        t++;
        if (t == PASSES_PER_REPORT)
            t = 0;
        if (t == REPORT_PASS) {
            puts("\r\n******  L3G4200D  ******\r");
            printf("x=%f rad/s\r\n", xyz[0]);
            printf("y=%f rad/s\r\n", xyz[1]);
            printf("z=%f rad/s\r\n", xyz[2]);
            Delay_1ms(REPORT_PAUSE_MS);
        }
    }
}
