// SPDX-License-Identifier: GPL-3.0-or-later
// The bcm2835 library's calls that gyro_rate makes, over the kernel's
// character devices: GPIO lines of the Pi's GPIO chip by BCM number, and SPI0
// through /dev/spidev0.0 with the chip select left to the program. Signatures
// come from the real bcm2835.h.
#include <bcm2835.h>
#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <sys/ioctl.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "board/bcm2835_calls.h"
#include "cdev/clock.h"
#include "cdev/fail.h"
#include "cdev/gpio_chip.h"

namespace {

using board::Direction;

constexpr const char* SPIDEV = "/dev/spidev0.0";
// Lines of the largest of the Pis' GPIO chips (BCM2711: 58).
constexpr unsigned MAX_LINES = 64;

struct Gpio {
    std::optional<cdev::Line> line;  // requested by the first bcm2835_gpio_fsel
    // What the pin drives once an output: the last write, whatever the line
    // was then, and 0 before any, as the BCM2835's own output latch.
    bool latch = false;
};

struct Spi {
    posix::UniqueFd fd;
    uint8_t mode = 0;
    bool lsb_first = false;
    uint16_t divider = 0;  // 0 means 65536, as after the controller's reset
    bool no_cs = true;     // the device lets the program own chip select
};

std::optional<cdev::GpioChip> chip;
std::array<Gpio, MAX_LINES> gpios;
Spi spi;

// The spidev's mode: the controller's, with the device's own chip select
// left alone where the device allows it.
int apply_mode()
{
    for (;;) {
        uint8_t mode = board::spi_mode(spi.mode) | (spi.no_cs ? SPI_NO_CS : 0);
        if (ioctl(spi.fd.get(), SPI_IOC_WR_MODE, &mode) == 0)
            return 0;
        if (errno != EINVAL || !spi.no_cs)
            return errno;
        spi.no_cs = false;
    }
}

int apply_speed()
{
    uint32_t hz = board::spi_clock_hz(spi.divider);
    return ioctl(spi.fd.get(), SPI_IOC_WR_MAX_SPEED_HZ, &hz) < 0 ? errno : 0;
}

// For a void call: a failure ends the process with the reason.
void check(const char* call, int error)
{
    if (error)
        cdev::fail("%s: %s: %s", call, SPIDEV, strerror(error));
}

// Why a line cannot be had: the kernel's SPI driver holds GPIO 8 as SPI0's
// chip enable 0 ("spi0 CS0") unless the Pi's configuration frees it.
[[noreturn]] void fail_to_configure(uint8_t pin, int error)
{
    cdev::LineInfo info;
    if (error == EBUSY && chip->info(pin, info) == 0 && info.consumer.starts_with("spi") &&
        info.consumer.find(" CS") != std::string::npos)
        cdev::fail("bcm2835_gpio_fsel: GPIO %u is held by the kernel's SPI driver as its chip select (%s); "
                   "put dtoverlay=spi0-0cs in config.txt and reboot, so that this program drives it",
                   pin, info.consumer.c_str());
    if (error == EBUSY && !info.consumer.empty())
        cdev::fail("bcm2835_gpio_fsel: GPIO %u is held by %s: %s", pin, info.consumer.c_str(),
                   strerror(error));
    cdev::fail("bcm2835_gpio_fsel: GPIO %u: %s", pin, strerror(error));
}

Gpio& gpio(const char* call, uint8_t pin)
{
    if (!chip)
        cdev::fail("%s: bcm2835_init has not succeeded", call);
    if (pin >= MAX_LINES)
        cdev::fail("%s: there is no GPIO %u", call, pin);
    return gpios[pin];
}

}  // namespace

extern "C" {

int bcm2835_init(void)
{
    if (chip)
        return 1;
    if (const int error = cdev::GpioChip::open(chip)) {
        std::fprintf(stderr, "bcm2835_init: cannot open the GPIO chip (%s): %s\n",
                     cdev::GpioChip::labels_text().c_str(), strerror(error));
        return 0;
    }
    return 1;
}

// Opens SPI0's device and resets it to mode 0, as the controller's reset
// does; the divider stays as it was. A failure ends the process with this
// build's remedy, never returning to the program's advice for the bcm2835
// library (root), which would be wrong here.
int bcm2835_spi_begin(void)
{
    posix::UniqueFd fd(open(SPIDEV, O_RDWR | O_CLOEXEC));
    if (!fd) {
        const int error = errno;
        if (error == ENOENT)
            cdev::fail("bcm2835_spi_begin: cannot open %s: %s; SPI0 is not enabled: put dtoverlay=spi0-0cs "
                       "in config.txt and reboot (it enables SPI0 as dtparam=spi=on does, and leaves GPIO 8 "
                       "to this program)",
                       SPIDEV, strerror(error));
        if (error == EACCES)
            cdev::fail("bcm2835_spi_begin: cannot open %s: %s; it is the group spi's: add this user to spi "
                       "and log in again",
                       SPIDEV, strerror(error));
        cdev::fail("bcm2835_spi_begin: cannot open %s: %s", SPIDEV, strerror(error));
    }
    spi.fd = std::move(fd);
    spi.mode = BCM2835_SPI_MODE0;
    spi.no_cs = true;
    int error = apply_mode();
    if (!error)
        error = apply_speed();
    if (error)
        cdev::fail("bcm2835_spi_begin: cannot set up %s: %s", SPIDEV, strerror(error));
    return 1;
}

void bcm2835_spi_setBitOrder(uint8_t order) { spi.lsb_first = board::lsb_first(order); }

void bcm2835_spi_setDataMode(uint8_t mode)
{
    spi.mode = board::spi_mode(mode);
    if (spi.fd)
        check("bcm2835_spi_setDataMode", apply_mode());
}

void bcm2835_spi_setClockDivider(uint16_t divider)
{
    spi.divider = divider;
    if (spi.fd)
        check("bcm2835_spi_setClockDivider", apply_speed());
}

void bcm2835_gpio_fsel(uint8_t pin, uint8_t mode)
{
    Gpio& g = gpio("bcm2835_gpio_fsel", pin);
    const std::optional<Direction> direction = board::fsel_direction(mode);
    if (!direction)
        cdev::fail("bcm2835_gpio_fsel: GPIO %u: function %u is not a plain input or output, "
                   "which is all the GPIO character device gives",
                   pin, mode);
    const cdev::LineSettings settings = {*direction, std::nullopt, g.latch};
    int error = 0;
    if (g.line) {
        error = g.line->reconfigure(settings);
    } else {
        cdev::Line line;
        error = chip->request(pin, settings, line);
        if (!error)
            g.line = std::move(line);
    }
    if (error)
        fail_to_configure(pin, error);
}

void bcm2835_gpio_write(uint8_t pin, uint8_t on)
{
    Gpio& g = gpio("bcm2835_gpio_write", pin);
    g.latch = on != LOW;
    if (!g.line || g.line->direction() != Direction::Output)
        return;
    if (const int error = g.line->write(g.latch))
        cdev::fail("bcm2835_gpio_write: GPIO %u: %s", pin, strerror(error));
}

// One byte each way in one SPI_IOC_MESSAGE(1); the chip select is the
// program's GPIO 8, not the device's.
uint8_t bcm2835_spi_transfer(uint8_t value)
{
    if (!spi.fd)
        cdev::fail("bcm2835_spi_transfer: SPI0 is not set up: bcm2835_spi_begin has not succeeded");
    const uint8_t tx = spi.lsb_first ? board::reversed(value) : value;
    uint8_t rx = 0;
    spi_ioc_transfer transfer{};
    transfer.tx_buf = reinterpret_cast<uintptr_t>(&tx);
    transfer.rx_buf = reinterpret_cast<uintptr_t>(&rx);
    transfer.len = 1;
    transfer.speed_hz = board::spi_clock_hz(spi.divider);
    transfer.bits_per_word = 8;
    if (ioctl(spi.fd.get(), SPI_IOC_MESSAGE(1), &transfer) < 0)
        check("bcm2835_spi_transfer", errno);
    return spi.lsb_first ? board::reversed(rx) : rx;
}

void bcm2835_delay(unsigned int millis) { cdev::wait_ms(millis); }

void bcm2835_delayMicroseconds(uint64_t micros) { cdev::wait_us(micros); }

}  // extern "C"
