// SPDX-License-Identifier: GPL-3.0-or-later
// cdev_probe's parts: the bcm2835 half's calls live apart from the wiringPi
// half's, as the two libraries' headers cannot meet in one file.
#pragma once

#include <span>
#include <string_view>

namespace probe {

[[noreturn]] void usage(std::string_view why);
// The whole of text as a number, or usage() ends the process.
int number(std::string_view text);
// bcm2835_init and bcm2835_spi_begin, then each of args' calls.
int bcm_calls(std::span<char*> args);

}  // namespace probe
