// SPDX-License-Identifier: GPL-3.0-or-later
// key_led: scans the four keys for ever; each key found pressed lights its own
// LED alone among the four and is reported by its index.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <wiringPi.h>

const uint8_t KEY[4] = {4, 5, 6, 7};  // wiringPi pins of keys 0 to 3
const uint8_t LED[4] = {0, 1, 2, 3};  // wiringPi pins of the LEDs of keys 0 to 3
const uint8_t KEYS = 4;
const unsigned int PRESS_PAUSE_MS = 500;  // the only debouncing there is

uint8_t i = 0;

int main(void)
{
    // To a file or a pipe, as on a terminal, each line leaves as it ends: the
    // program ends only by a signal, which would lose a buffer's worth.
    setvbuf(stdout, NULL, _IOLBF, 0);

    if (wiringPiSetup() < 0) {
        fprintf(stderr, "Unable to open serial device: %s\n", strerror(errno));
        return 1;
    }

    for (i = 0; i < KEYS; i++) {
        pinMode(LED[i], OUTPUT);
        digitalWrite(LED[i], LOW);
        pinMode(KEY[i], INPUT);
        pullUpDnControl(KEY[i], PUD_UP);  // a released key reads high, a pressed one low
    }

    for (;;) {
        for (i = 0; i < KEYS; i++) {
            if (digitalRead(KEY[i]) == 0) {
                digitalWrite(LED[0], i == 0 ? HIGH : LOW);
                digitalWrite(LED[1], i == 1 ? HIGH : LOW);
                digitalWrite(LED[2], i == 2 ? HIGH : LOW);
                digitalWrite(LED[3], i == 3 ? HIGH : LOW);
                printf("press the key : %d\n", i);
                delay(PRESS_PAUSE_MS);
            }
        }
    }
}
