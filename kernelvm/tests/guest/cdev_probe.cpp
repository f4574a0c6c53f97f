// SPDX-License-Identifier: GPL-3.0-or-later
// cdev_probe: the character-device library driven call by call, for the
// kernel VM's tests of what the programs cannot show.
//   cdev_probe CALL...   wiringPiSetup, then each call in turn:
//     mode PIN MODE, pud PIN PUD, write PIN LEVEL, pwm PIN VALUE RANGE,
//     read PIN (prints the level), info PIN (prints what the kernel reports
//     of the pin's line), hold (waits until killed)
//   cdev_probe bcm CALL...
//                        bcm2835_init and bcm2835_spi_begin, then each call:
//     order ORDER, mode MODE, divider DIVIDER (the SPI0 settings), cs LEVEL
//     (GPIO 8 made an output at LEVEL), transfer BYTE (prints what came back)
//   cdev_probe delays    how much longer than asked the delays take; status 1
//                        if one returned early
//   cdev_probe pwm-period VALUE_FILE PIN VALUE RANGE SECONDS
//                        samples a soft-PWM pin's level from VALUE_FILE (its
//                        gpio-sim value) and prints the period it finds
//   cdev_probe allocations
//                        counts the allocations of reads and writes once the
//                        pins are set up; status 1 if there is one
//   cdev_probe spidev-modes
//                        which mode bits and word sizes /dev/spidev0.0 takes,
//                        one a line, with the kernel's reason for each refusal
#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <softPwm.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <wiringPi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "board/wiring.h"
#include "cdev/gpio_chip.h"
#include "cdev_probe.h"
#include "posix/clock.h"
#include "posix/unique_fd.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

// Every allocation of the process, counted.
void* operator new(std::size_t size)
{
    allocations++;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace probe {

constexpr int USAGE = 2;

void usage(std::string_view why)
{
    std::fprintf(stderr, "cdev_probe: %.*s\n", static_cast<int>(why.size()), why.data());
    std::exit(USAGE);
}

int number(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        usage("not a number: " + std::string(text));
    return value;
}

}  // namespace probe

namespace {

using probe::number;
using probe::usage;

const char* bias_name(std::optional<cdev::Bias> bias)
{
    if (!bias)
        return "bias-as-is";
    switch (*bias) {
    case cdev::Bias::Disabled:
        return "bias-disabled";
    case cdev::Bias::PullDown:
        return "pull-down";
    case cdev::Bias::PullUp:
        return "pull-up";
    }
    return "?";
}

// "GPIO23 input pull-up used by cdev_probe", from the kernel's line info.
void print_info(int pin)
{
    std::optional<cdev::GpioChip> chip;
    const std::optional<unsigned> line = board::bcm_line(pin);
    cdev::LineInfo info;
    int error = line ? cdev::GpioChip::open(chip) : EINVAL;
    if (!error)
        error = chip->info(*line, info);
    if (error) {
        std::fprintf(stderr, "cdev_probe: no line info for pin %d: %s\n", pin, strerror(error));
        std::exit(1);
    }
    std::printf("%s %s %s %s%s\n", info.name.c_str(),
                info.direction == cdev::Direction::Output ? "output" : "input", bias_name(info.bias),
                info.used ? "used by " : "free", info.consumer.c_str());
}

int calls(std::span<char*> args)
{
    if (wiringPiSetup() < 0) {
        std::fprintf(stderr, "cdev_probe: wiringPiSetup: %s\n", strerror(errno));
        return 1;
    }
    const auto arg = [&](size_t n) {
        if (n >= args.size())
            usage("a call lacks an argument");
        return number(args[n]);
    };
    for (size_t n = 0; n < args.size();) {
        const std::string_view call = args[n];
        if (call == "mode") {
            pinMode(arg(n + 1), arg(n + 2));
            n += 3;
        } else if (call == "pud") {
            pullUpDnControl(arg(n + 1), arg(n + 2));
            n += 3;
        } else if (call == "write") {
            digitalWrite(arg(n + 1), arg(n + 2));
            n += 3;
        } else if (call == "pwm") {
            if (softPwmCreate(arg(n + 1), arg(n + 2), arg(n + 3)) < 0) {
                std::fprintf(stderr, "cdev_probe: softPwmCreate: %s\n", strerror(errno));
                return 1;
            }
            n += 4;
        } else if (call == "read") {
            std::printf("%d\n", digitalRead(arg(n + 1)));
            n += 2;
        } else if (call == "info") {
            print_info(arg(n + 1));
            n += 2;
        } else if (call == "hold") {
            std::fflush(stdout);
            for (;;)
                pause();
        } else {
            usage("no such call: " + std::string(call));
        }
    }
    return 0;
}

int delays()
{
    struct Case {
        const char* call;
        uint64_t unit_ns;
        unsigned asked;
        int repeats;
    };
    constexpr Case cases[] = {
        {"delayMicroseconds", posix::NS_PER_US, 0, 200},
        {"delayMicroseconds", posix::NS_PER_US, 1, 200},
        {"delayMicroseconds", posix::NS_PER_US, 10, 200},
        {"delayMicroseconds", posix::NS_PER_US, 99, 200},
        {"delayMicroseconds", posix::NS_PER_US, 100, 100},
        {"delayMicroseconds", posix::NS_PER_US, 199, 100},
        {"delayMicroseconds", posix::NS_PER_US, 1000, 50},
        {"delay", posix::NS_PER_MS, 1, 50},
        {"delay", posix::NS_PER_MS, 10, 20},
    };
    int status = 0;
    for (const Case& c : cases) {
        std::vector<int64_t> over_ns(static_cast<size_t>(c.repeats));
        for (int64_t& over : over_ns) {
            const uint64_t start = posix::monotonic_ns();
            if (c.unit_ns == posix::NS_PER_MS)
                delay(c.asked);
            else
                delayMicroseconds(c.asked);
            over = static_cast<int64_t>(posix::monotonic_ns() - start) -
                   static_cast<int64_t>(c.asked * c.unit_ns);
        }
        std::sort(over_ns.begin(), over_ns.end());
        const auto us = [](int64_t ns) { return static_cast<double>(ns) / 1e3; };
        int64_t sum = 0;
        for (int64_t o : over_ns)
            sum += o;
        const bool short_wait = over_ns.front() < 0;
        status |= short_wait;
        std::printf("%s(%u): over by min %.1f us, median %.1f us, mean %.1f us, max %.1f us%s\n", c.call,
                    c.asked, us(over_ns.front()), us(over_ns[over_ns.size() / 2]),
                    us(sum) / static_cast<double>(over_ns.size()), us(over_ns.back()),
                    short_wait ? "  SHORT" : "");
    }
    return status;
}

int pwm_period(std::span<char*> args)
{
    if (args.size() != 5)
        usage("pwm-period VALUE_FILE PIN VALUE RANGE SECONDS");
    const int fd = open(args[0], O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        usage(std::string("cannot open ") + args[0] + ": " + strerror(errno));
    const int pin = number(args[1]), value = number(args[2]), range = number(args[3]);
    const uint64_t seconds = static_cast<uint64_t>(number(args[4]));
    if (wiringPiSetup() < 0 || softPwmCreate(pin, value, range) < 0) {
        std::fprintf(stderr, "cdev_probe: %s\n", strerror(errno));
        return 1;
    }
    std::vector<uint64_t> rises;
    char level = '0', was = '0';
    const uint64_t end = posix::monotonic_ns() + seconds * posix::NS_PER_S;
    while (posix::monotonic_ns() < end) {
        if (pread(fd, &level, 1, 0) != 1)
            usage("cannot read the value file");
        if (level == '1' && was == '0')
            rises.push_back(posix::monotonic_ns());
        was = level;
    }
    if (rises.size() < 3) {
        std::printf("soft PWM: only %zu rising edges seen\n", rises.size());
        return 1;
    }
    // Drift would grow the later edges' distance from their place on the
    // schedule of the first; jitter does not.
    const double expected_us = range * 100.0;
    double worst_us = 0;
    for (size_t k = 0; k < rises.size(); k++) {
        const double off_us =
            static_cast<double>(rises[k] - rises[0]) / 1e3 - static_cast<double>(k) * expected_us;
        worst_us = std::max(worst_us, std::abs(off_us));
    }
    const double mean_us =
        static_cast<double>(rises.back() - rises.front()) / 1e3 / static_cast<double>(rises.size() - 1);
    std::printf("soft PWM %d of %d: %zu periods, mean period %.2f us (expected %.0f us, error %+.0f ppm), "
                "rising edges at most %.0f us off the first one's schedule\n",
                value, range, rises.size() - 1, mean_us, expected_us,
                (mean_us - expected_us) / expected_us * 1e6, worst_us);
    return 0;
}

// An LED and a key, set up as key_led does; then their reads and writes,
// which must not allocate.
int allocations_after_setup()
{
    constexpr int LED = 0, KEY = 4, ROUNDS = 1000;
    if (wiringPiSetup() < 0) {
        std::fprintf(stderr, "cdev_probe: wiringPiSetup: %s\n", strerror(errno));
        return 1;
    }
    pinMode(LED, OUTPUT);
    digitalWrite(LED, LOW);
    pinMode(KEY, INPUT);
    pullUpDnControl(KEY, PUD_UP);
    const long before = allocations;
    int reads = 0;
    for (int n = 0; n < ROUNDS; n++) {
        digitalWrite(LED, n & 1);
        reads += digitalRead(KEY);
    }
    const long made = allocations - before;
    std::printf("%ld allocations in %d writes and %d reads (%d high)\n", made, ROUNDS, ROUNDS, reads);
    return made != 0;
}

// Each bit alone, so a refusal names the bit; the mode goes back to 0 after.
int spidev_modes()
{
    const posix::UniqueFd fd(open("/dev/spidev0.0", O_RDWR | O_CLOEXEC));
    if (!fd) {
        std::fprintf(stderr, "cdev_probe: /dev/spidev0.0: %s\n", strerror(errno));
        return 1;
    }
    const auto result = [&](unsigned long request, auto value) {
        return ioctl(fd.get(), request, &value) == 0 ? "ok" : strerror(errno);
    };
    constexpr struct {
        const char* name;
        uint32_t bit;
    } bits[] = {
        {"CPHA", SPI_CPHA},   {"CPOL", SPI_CPOL},   {"CS_HIGH", SPI_CS_HIGH}, {"LSB_FIRST", SPI_LSB_FIRST},
        {"3WIRE", SPI_3WIRE}, {"NO_CS", SPI_NO_CS}, {"LOOP", SPI_LOOP}};
    for (const auto& b : bits)
        std::printf("%s %s\n", b.name, result(SPI_IOC_WR_MODE32, b.bit));
    for (const uint8_t word_bits : {8, 16})
        std::printf("%u-bit words %s\n", word_bits, result(SPI_IOC_WR_BITS_PER_WORD, word_bits));
    uint32_t none = 0;
    return ioctl(fd.get(), SPI_IOC_WR_MODE32, &none) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::span<char*> args(argv + 1, static_cast<size_t>(argc - 1));
    if (args.empty())
        usage("usage: cdev_probe CALL... | bcm CALL... | delays | pwm-period VALUE_FILE PIN VALUE RANGE "
              "SECONDS | "
              "allocations | spidev-modes");
    const std::string_view command = args[0];
    if (command == "delays")
        return delays();
    if (command == "pwm-period")
        return pwm_period(args.subspan(1));
    if (command == "allocations")
        return allocations_after_setup();
    if (command == "spidev-modes")
        return spidev_modes();
    if (command == "bcm")
        return probe::bcm_calls(args.subspan(1));
    return calls(args);
}
