// SPDX-License-Identifier: GPL-3.0-or-later
// For a failure that the library call cannot return: one line on standard
// error, then the process ends with status 1, as wiringPi does.
#pragma once

namespace cdev {

[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace cdev
