// SPDX-License-Identifier: GPL-3.0-or-later
// What a GPIO line can be asked to be, in the words of both libraries' back ends.
#pragma once

namespace board {

enum class Direction { Input, Output };
enum class Bias { Disabled, PullDown, PullUp };

}  // namespace board
