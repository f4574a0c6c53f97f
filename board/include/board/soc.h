// SPDX-License-Identifier: GPL-3.0-or-later
// The Raspberry Pis the register-level board can be, one row a SoC: where its
// peripherals are, and the files by which the libraries tell the board apart
// (the kernel's /proc/cpuinfo, the firmware's device tree). Whatever serves a
// program these files, on a PC or in the kernel VM, takes them from here.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace board {

struct Soc {
    std::string_view name;      // as a scenario names it
    uint32_t peripheral_base;   // the peripherals' physical address
    uint32_t peripheral_bytes;  // the window the device tree's soc/ranges gives
    std::string_view hardware;  // /proc/cpuinfo's Hardware line
    // The board's published revision code: /proc/cpuinfo's Revision line and
    // the device tree's system/linux,revision.
    uint32_t revision;
    std::string_view model;  // the device tree's model, and /proc/cpuinfo's Model line
    // /proc/cpuinfo's entry for each of its cores (after the processor
    // line), as the board's kernel writes it.
    unsigned cores;
    std::string_view core;
};

// The peripherals as the VideoCore's bus sees them, where soc/ranges starts.
inline constexpr uint32_t PERIPHERAL_BUS_BASE = 0x7e000000;

// The default, a 40-pin BCM2835 Pi (the wiring needs header pin 37): the B+
// 1.2 of revision 0010, whose layout-2 header and peripheral base 0x20000000
// both libraries derive from these files. The BCM2837's registers are the
// BCM2835's, at another base.
inline constexpr std::array SOCS = {
    Soc{.name = "bcm2835",
        .peripheral_base = 0x20000000,
        .peripheral_bytes = 0x01000000,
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
                "CPU revision\t: 7\n"},
    // A Pi 3 Model B 1.2 (revision a02082), its peripherals where the
    // BCM2837 has them, under a 32-bit kernel as Raspberry Pi OS runs it
    // (every Pi's kernel has said BCM2835 since 4.9).
    Soc{.name = "bcm2837",
        .peripheral_base = 0x3f000000,
        .peripheral_bytes = 0x01000000,
        .hardware = "BCM2835",
        .revision = 0xa02082,
        .model = "Raspberry Pi 3 Model B Rev 1.2",
        .cores = 4,
        .core =
            "model name\t: ARMv7 Processor rev 4 (v7l)\n"
            "BogoMIPS\t: 38.40\n"
            "Features\t: half thumb fastmult vfp edsp neon vfpv3 tls vfpv4 idiva idivt vfpd32 lpae evtstrm "
            "crc32 \n"
            "CPU implementer\t: 0x41\n"
            "CPU architecture: 7\n"
            "CPU variant\t: 0x0\n"
            "CPU part\t: 0xd03\n"
            "CPU revision\t: 4\n"},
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
inline std::string big_endian(std::initializer_list<uint32_t> cells)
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
        {"soc/ranges", detail::big_endian({PERIPHERAL_BUS_BASE, soc.peripheral_base, soc.peripheral_bytes}),
         true},
        {"system/linux,revision", detail::big_endian({soc.revision}), true},
    };
}

}  // namespace board
