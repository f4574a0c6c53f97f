// SPDX-License-Identifier: GPL-3.0-or-later
// The project's own wiringPi declarations (include/), which the simulated board
// and the character-device library carry out, against the real library's
// header: the same type for every function key_led and buz_sweep call, and the
// same values for the constants they pass. Compiled, never run: a difference
// fails the build.
#include <type_traits>

// Ours first, each function under a name of its own, so that the real
// header's declarations do not meet them. A function left out here is still
// checked: two C declarations of one name that differ do not compile.
#define wiringPiSetup ours_wiringPiSetup
#define pinMode ours_pinMode
#define pullUpDnControl ours_pullUpDnControl
#define digitalWrite ours_digitalWrite
#define digitalRead ours_digitalRead
#define delay ours_delay
#define delayMicroseconds ours_delayMicroseconds
#define softPwmCreate ours_softPwmCreate
#include "include/softPwm.h"
#include "include/wiringPi.h"
#undef wiringPiSetup
#undef pinMode
#undef pullUpDnControl
#undef digitalWrite
#undef digitalRead
#undef delay
#undef delayMicroseconds
#undef softPwmCreate

namespace ours {
constexpr int input = INPUT, output = OUTPUT, low = LOW, high = HIGH;
constexpr int pud_off = PUD_OFF, pud_down = PUD_DOWN, pud_up = PUD_UP;
}  // namespace ours
#undef INPUT
#undef OUTPUT
#undef LOW
#undef HIGH
#undef PUD_OFF
#undef PUD_DOWN
#undef PUD_UP

#include <softPwm.h>
#include <wiringPi.h>

#define SAME_TYPE(function)                                                                                  \
    static_assert(std::is_same_v<decltype(&(function)), decltype(&ours_##function)>, #function " differs")
SAME_TYPE(wiringPiSetup);
SAME_TYPE(pinMode);
SAME_TYPE(pullUpDnControl);
SAME_TYPE(digitalWrite);
SAME_TYPE(digitalRead);
SAME_TYPE(delay);
SAME_TYPE(delayMicroseconds);
SAME_TYPE(softPwmCreate);

static_assert(ours::input == INPUT && ours::output == OUTPUT, "pinMode's modes differ");
static_assert(ours::low == LOW && ours::high == HIGH, "the levels differ");
static_assert(ours::pud_off == PUD_OFF && ours::pud_down == PUD_DOWN && ours::pud_up == PUD_UP,
              "pullUpDnControl's settings differ");
