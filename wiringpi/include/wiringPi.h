// SPDX-License-Identifier: GPL-3.0-or-later
// The part of the wiringPi API that key_led and buz_sweep call, declared from
// the library's public reference. Used only where wiringPi is not installed:
// the simulated board and the character-device library implement these; a Pi
// with wiringPi uses its own header.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// pinMode
#define INPUT 0
#define OUTPUT 1

// digitalWrite, digitalRead
#define LOW 0
#define HIGH 1

// pullUpDnControl
#define PUD_OFF 0
#define PUD_DOWN 1
#define PUD_UP 2

// Pins are named by wiringPi pin number from here on. A negative result is a
// failure, with errno telling why.
int wiringPiSetup(void);

void pinMode(int pin, int mode);
void pullUpDnControl(int pin, int pud);
void digitalWrite(int pin, int value);
int digitalRead(int pin);

void delay(unsigned int howLong);              // milliseconds
void delayMicroseconds(unsigned int howLong);  // microseconds

#ifdef __cplusplus
}
#endif
