// SPDX-License-Identifier: GPL-3.0-or-later
// A program of your own on the real bcm2835 library, as the register-level
// board runs it (docs/simulated-board.md): for one second LED 0 (BCM 17)
// follows key 0 (BCM 23), which reads low while held, and each change is
// printed.
#include <bcm2835.h>

#include <cstdio>

int main()
{
    const uint8_t led = 17, key = 23;
    if (!bcm2835_init())
        return 1;
    bcm2835_gpio_fsel(led, BCM2835_GPIO_FSEL_OUTP);
    bcm2835_gpio_fsel(key, BCM2835_GPIO_FSEL_INPT);
    bcm2835_gpio_set_pud(key, BCM2835_GPIO_PUD_UP);
    bool held = false;
    for (int tick = 0; tick < 100; tick++) {
        if ((bcm2835_gpio_lev(key) == LOW) != held) {
            held = !held;
            bcm2835_gpio_write(led, held ? HIGH : LOW);
            std::puts(held ? "key 0 pressed: LED 0 on" : "key 0 let go: LED 0 off");
        }
        bcm2835_delay(10);
    }
    bcm2835_close();
    return 0;
}
