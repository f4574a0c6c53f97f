// SPDX-License-Identifier: GPL-3.0-or-later
#include "cdev/fail.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace cdev {

void fail(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::exit(1);
}

}  // namespace cdev
