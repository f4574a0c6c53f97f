// SPDX-License-Identifier: GPL-3.0-or-later
// The Raspberry Pis the register-level board can be, one row a SoC: where its
// peripherals are, and the files by which the libraries tell the board apart
// (the kernel's /proc/cpuinfo, the firmware's device tree). Whatever serves a
// program these files, on a PC or in the kernel VM, takes them from here.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace board {

// How the SoC's GPIO block sets a line's pull.
enum class PullRegisters {
    Clocked,  // GPPUD and GPPUDCLK0/1: a control, clocked into the chosen lines
    Direct,   // GPPUPPDN0-3: two bits a line, which read back (the BCM2711)
};

struct Soc {
    std::string_view name;      // as a scenario names it
    uint32_t peripheral_base;   // the peripherals' physical address
    uint32_t peripheral_bytes;  // the window the device tree's soc/ranges gives
    // The device tree's soc/ranges, its cells as the board's device-tree
    // source gives them (each range: child bus address, parent address in
    // one cell, or two on a BCM2711, whose root has 64-bit addresses; size).
    std::span<const uint32_t> ranges;
    std::string_view hardware;  // /proc/cpuinfo's Hardware line
    // The board's published revision code: /proc/cpuinfo's Revision line and
    // the device tree's system/linux,revision.
    uint32_t revision;
    std::string_view model;  // the device tree's model, and /proc/cpuinfo's Model line
    // /proc/cpuinfo's entry for each of its cores (after the processor
    // line), as the board's kernel writes it.
    unsigned cores;
    std::string_view core;
    uint32_t core_clock_hz;  // the VideoCore's core clock, which SPI0 divides
    PullRegisters pulls;
};

// The peripherals as the VideoCore's bus sees them, where soc/ranges starts.
inline constexpr uint32_t PERIPHERAL_BUS_BASE = 0x7e000000;

namespace detail {
// soc/ranges from the kernel's device-tree sources: bcm2835.dtsi as the
// B+'s peripheral window, bcm2837.dtsi (the Pi 3 B's bcm2710-rpi-3-b.dts)
// with the ARM-local block at 0x40000000, bcm2711.dtsi with its own
// peripherals at 0xfc000000 and the ARM-local ones at 0xff800000.
inline constexpr uint32_t BCM2835_RANGES[] = {PERIPHERAL_BUS_BASE, 0x20000000, 0x01000000};
inline constexpr uint32_t BCM2837_RANGES[] = {PERIPHERAL_BUS_BASE, 0x3f000000, 0x01000000,
                                              0x40000000,          0x40000000, 0x00001000};
inline constexpr uint32_t BCM2711_RANGES[] = {PERIPHERAL_BUS_BASE, 0x0, 0xfe000000, 0x01800000,
                                              0x7c000000,          0x0, 0xfc000000, 0x02000000,
                                              0x40000000,          0x0, 0xff800000, 0x00800000};

// A Cortex-A core under a 32-bit kernel, as /proc/cpuinfo gives it.
inline constexpr std::string_view CORTEX_A53 =
    "model name\t: ARMv7 Processor rev 4 (v7l)\n"
    "BogoMIPS\t: 38.40\n"
    "Features\t: half thumb fastmult vfp edsp neon vfpv3 tls vfpv4 idiva idivt vfpd32 lpae evtstrm crc32 \n"
    "CPU implementer\t: 0x41\n"
    "CPU architecture: 7\n"
    "CPU variant\t: 0x0\n"
    "CPU part\t: 0xd03\n"
    "CPU revision\t: 4\n";
inline constexpr std::string_view CORTEX_A72 =
    "model name\t: ARMv7 Processor rev 3 (v7l)\n"
    "BogoMIPS\t: 108.00\n"
    "Features\t: half thumb fastmult vfp edsp neon vfpv3 tls vfpv4 idiva idivt vfpd32 lpae evtstrm crc32 \n"
    "CPU implementer\t: 0x41\n"
    "CPU architecture: 7\n"
    "CPU variant\t: 0x0\n"
    "CPU part\t: 0xd08\n"
    "CPU revision\t: 3\n";
}  // namespace detail

// Each Pi as Raspberry Pi OS's 32-bit kernel presents it: that kernel names
// every model's machine "BCM2835" in /proc/cpuinfo's Hardware line (a 64-bit
// kernel writes none), and the revision codes are the published ones.
//
// The default, a 40-pin BCM2835 Pi (the wiring needs header pin 37): the B+
// 1.2 of revision 0010, whose layout-2 header and peripheral base 0x20000000
// both libraries derive from these files. A Pi 3 Model B 1.2 (a02082): the
// BCM2835's registers at 0x3f000000, SPI0 divided from the 400 MHz core clock
// bcm2835.h gives a Pi 3. A Pi 4 Model B 1.4 with 4 GB (c03114): the
// BCM2711's 24 MiB at 0xfe000000, its pulls set through GPPUPPDN0-3 (BCM2711
// ARM Peripherals §5.2), SPI0 divided from the 500 MHz core clock the Pi 4's
// firmware runs by default (bcm2835.h gives no Pi 4 figure).
inline constexpr std::array SOCS = {
    Soc{.name = "bcm2835",
        .peripheral_base = 0x20000000,
        .peripheral_bytes = 0x01000000,
        .ranges = detail::BCM2835_RANGES,
        .hardware = "BCM2835",
        .revision = 0x0010,
        .model = "Raspberry Pi Model B Plus Rev 1.2",
        .cores = 1,
        .core = "model name\t: ARMv6-compatible processor rev 7 (v6l)\n"
                "BogoMIPS\t: 697.95\n"
                "Features\t: half thumb fastmult vfp edsp java tls \n"
                "CPU implementer\t: 0x41\n"
                "CPU architecture: 7\n"
                "CPU variant\t: 0x0\n"
                "CPU part\t: 0xb76\n"
                "CPU revision\t: 7\n",
        .core_clock_hz = 250'000'000,
        .pulls = PullRegisters::Clocked},
    Soc{.name = "bcm2837",
        .peripheral_base = 0x3f000000,
        .peripheral_bytes = 0x01000000,
        .ranges = detail::BCM2837_RANGES,
        .hardware = "BCM2835",
        .revision = 0xa02082,
        .model = "Raspberry Pi 3 Model B Rev 1.2",
        .cores = 4,
        .core = detail::CORTEX_A53,
        .core_clock_hz = 400'000'000,
        .pulls = PullRegisters::Clocked},
    Soc{.name = "bcm2711",
        .peripheral_base = 0xfe000000,
        .peripheral_bytes = 0x01800000,
        .ranges = detail::BCM2711_RANGES,
        .hardware = "BCM2835",
        .revision = 0xc03114,
        .model = "Raspberry Pi 4 Model B Rev 1.4",
        .cores = 4,
        .core = detail::CORTEX_A72,
        .core_clock_hz = 500'000'000,
        .pulls = PullRegisters::Direct},
};

inline constexpr const Soc& DEFAULT_SOC = SOCS[0];

// The row a scenario names, or nullptr.
constexpr const Soc* find_soc(std::string_view name)
{
    for (const Soc& soc : SOCS)
        if (soc.name == name)
            return &soc;
    return nullptr;
}

// A file of the board's identity: its path (absolute, or within the device
// tree for a device-tree file) and its bytes.
struct IdentityFile {
    std::string path;
    std::string bytes;
    bool in_device_tree;
};

namespace detail {
inline std::string big_endian(std::span<const uint32_t> cells)
{
    std::string bytes;
    for (const uint32_t cell : cells)
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<char>(cell >> shift & 0xFF));
    return bytes;
}
}  // namespace detail

// /proc/cpuinfo as the Pi's kernel writes it: the processors, then the
// board's lines (old-style revision codes in four digits, new-style in six).
inline std::string cpuinfo(const Soc& soc)
{
    char revision[16];
    std::snprintf(revision, sizeof revision, "%04x", static_cast<unsigned>(soc.revision));
    std::string text;
    for (unsigned core = 0; core < soc.cores; core++)
        text += "processor\t: " + std::to_string(core) + "\n" + std::string(soc.core) + "\n";
    return text + "Hardware\t: " + std::string(soc.hardware) + "\nRevision\t: " + revision +
           "\nModel\t\t: " + std::string(soc.model) + "\n";
}

// Every file of the board's identity. Device-tree properties are big-endian
// cells, and strings end with their NUL.
inline std::vector<IdentityFile> identity_files(const Soc& soc)
{
    return {
        {"/proc/cpuinfo", cpuinfo(soc), false},
        {"model", std::string(soc.model) + '\0', true},
        {"soc/ranges", detail::big_endian(soc.ranges), true},
        {"system/linux,revision", detail::big_endian(std::span(&soc.revision, 1)), true},
    };
}

}  // namespace board
