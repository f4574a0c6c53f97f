// SPDX-License-Identifier: GPL-3.0-or-later
// The memory device's stand-in: in a private mount namespace of this process
// (and a user namespace, for an ordinary user), /dev/mem is a memory file
// sealed empty, so every access through a mapping of it faults, and the files
// by which the libraries know the board (/proc/cpuinfo, the device tree they
// read the peripheral base from) are the board's own. Nothing real is ever
// mapped.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "board/soc.h"
#include "posix/unique_fd.h"

namespace boardsim::registers {

// The board cannot be set up; what() is the whole reason.
struct SetUpFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What the program finds in /dev: the memory device (the whole peripheral
// window, which the library maps as root), /dev/gpiomem alone (the GPIO block,
// which it maps as an ordinary user, and then cannot set SPI0 up), or neither
// (it fails as on a machine without them).
enum class Device { Mem, GpioMem, None };

class StandIn {
public:
    // Makes the namespaces and the mounts, the board's identity files of soc
    // among them, and checks them; throws SetUpFault.
    static StandIn make(Device device, const board::Soc& soc);

    Device kind() const { return kind_; }
    const char* path() const { return kind_ == Device::GpioMem ? "/dev/gpiomem" : "/dev/mem"; }
    // The physical address a byte of a mapping of the stand-in stands for,
    // from the mapping's file offset and the byte's place in it; and the
    // window of them the device reaches.
    uint64_t physical(uint64_t mapping_offset, uint64_t into_mapping) const;
    uint64_t window_start() const;
    uint64_t window_bytes() const;
    // Where the SoC's peripherals start, from which the registers are numbered.
    uint64_t peripheral_base() const { return soc_.peripheral_base; }
    // Where the machine has no /proc/device-tree (a PC): the program's
    // opens of a path there must be turned to device_tree_path(), where the
    // board serves its own.
    bool device_tree_opened_by_tracer() const { return device_tree_opened_by_tracer_; }
    static constexpr std::string_view DEVICE_TREE_LINK = "/proc/device-tree";
    static constexpr std::string_view DEVICE_TREE_PATH = "/sys/firmware/devicetree/base";

    // Whether a file (as stat gives it) is the stand-in.
    bool is(const struct stat& file) const
    {
        return fd_ && file.st_dev == identity_.st_dev && file.st_ino == identity_.st_ino;
    }
    dev_t device() const { return identity_.st_dev; }
    ino_t inode() const { return identity_.st_ino; }
    // Any byte or page in it would be memory the program reaches untrapped;
    // its seals make that the kernel's fault, never the program's doing.
    bool grown() const;

private:
    StandIn(Device kind, const board::Soc& soc, posix::UniqueFd fd);
    Device kind_;
    const board::Soc& soc_;
    bool device_tree_opened_by_tracer_ = false;
    posix::UniqueFd fd_;
    struct stat identity_ {};
};

}  // namespace boardsim::registers
