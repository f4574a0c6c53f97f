// SPDX-License-Identifier: GPL-3.0-or-later
// buz_sweep: one falling tone sweep on the buzzer, a square wave whose
// half-period grows by 1 us a cycle, from 0 to 199 us; ends with the pin high.
#include <errno.h>
#include <softPwm.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <wiringPi.h>

const int32_t SWEEP_CYCLES = 200;

int32_t buz = 6;       // wiringPi pin of the buzzer
int32_t pwm = 0;       // software-PWM value of the buzzer pin
int32_t pwmmax = 100;  // software-PWM range, in 100 us pulses
int32_t count = 0;     // half-period of the current cycle, us

int main(void)
{
    if (wiringPiSetup() < 0) {
        fprintf(stderr, "Unable to open device: %s\n", strerror(errno));
        return 1;
    }
    // This is what makes the buzzer pin an output; the tone comes from the
    // writes below, not from the PWM.
    if (softPwmCreate(buz, pwm, pwmmax) < 0) {
        fprintf(stderr, "Unable to open pwm  device: %s\n", strerror(errno));
        return 1;
    }

    for (count = 0; count < SWEEP_CYCLES; count++) {
        digitalWrite(buz, LOW);
        delayMicroseconds(count);
        digitalWrite(buz, HIGH);
        delayMicroseconds(count);
    }
    digitalWrite(buz, HIGH);
    return 0;
}
