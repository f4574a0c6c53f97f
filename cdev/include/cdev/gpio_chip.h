// SPDX-License-Identifier: GPL-3.0-or-later
// The Raspberry Pi's GPIO chip through the kernel's GPIO character device
// (uAPI v2 of linux/gpio.h, the same on every kernel Raspberry Pi OS ships),
// found by its label, and its lines, each requested on its own so that each
// can be reconfigured in place.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "board/gpio.h"
#include "board/wiring.h"
#include "posix/unique_fd.h"

namespace cdev {

using board::Bias;
using board::Direction;

struct LineSettings {
    Direction direction = Direction::Input;
    std::optional<Bias> bias;  // none: the bias the line has, left alone
    bool value = false;        // what an output drives
};

// One requested line. Reads and writes are one ioctl each and allocate nothing.
class Line {
public:
    // Each returns 0 or an errno value.
    int reconfigure(const LineSettings& settings);
    int read(bool& value) const;
    int write(bool value) const;
    // The same request through a second descriptor, for a thread that must
    // keep it while the process ends.
    int duplicate(Line& copy) const;

    Direction direction() const { return settings_.direction; }
    const LineSettings& settings() const { return settings_; }

private:
    friend class GpioChip;
    posix::UniqueFd fd_;
    LineSettings settings_;
};

// What the kernel reports about a line, whoever holds it.
struct LineInfo {
    std::string name;
    std::string consumer;  // empty when the line is free
    bool used = false;
    Direction direction = Direction::Input;
    std::optional<Bias> bias;  // none: no bias was asked for
};

class GpioChip {
public:
    // The labels of the header's GPIO chip: BCM2835 to BCM2837 (Pi 1 to 3,
    // Zero), BCM2711 (Pi 4, 400), RP1 (Pi 5, whose chip number changed
    // between kernels).
    static constexpr std::array<const char*, 3> LABELS = {board::GPIO_CHIP_LABEL, "pinctrl-bcm2711",
                                                          "pinctrl-rp1"};
    // "pinctrl-bcm2835, pinctrl-bcm2711 or pinctrl-rp1", for messages.
    static std::string labels_text();

    // Scans /dev/gpiochip*. Returns 0, or ENOENT when no chip has one of the
    // labels, or the errno of a chip that could not be opened (EACCES, ...),
    // which might have been the one.
    static int open(std::optional<GpioChip>& chip);

    // Requests one line in the caller's name (the program's name). Returns 0
    // or an errno value (EBUSY: held by another process or the kernel).
    int request(unsigned offset, const LineSettings& settings, Line& line) const;
    int info(unsigned offset, LineInfo& info) const;

private:
    explicit GpioChip(posix::UniqueFd fd) : fd_(std::move(fd)) {}
    posix::UniqueFd fd_;
};

}  // namespace cdev
