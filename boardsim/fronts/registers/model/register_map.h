// SPDX-License-Identifier: GPL-3.0-or-later
// Where the BCM2835's peripherals are, as a program reaches them through its
// memory device: the window the stand-in stands for and each block's offset
// in it (BCM2835 ARM Peripherals §1.2.3: bus address 0x7Ennnnnn is physical
// 0x20nnnnnn). The register model, the stand-in and the tracer take them
// from here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "board/soc.h"

namespace boardsim::registers {

// The blocks below lie in the first 16 MiB from the peripheral base of the
// board's SoC (board/soc.h), and every SoC's base is a multiple of it.
inline constexpr uint32_t BLOCKS_SPAN = 0x01000000;
static_assert([] {
    for (const board::Soc& soc : board::SOCS)
        if (soc.peripheral_base % BLOCKS_SPAN != 0 || soc.peripheral_bytes < BLOCKS_SPAN)
            return false;
    return true;
}());

// Each block is a 4 KiB page of its own, which is how the libraries map them.
inline constexpr uint32_t BLOCK_BYTES = 0x1000;
inline constexpr uint32_t SYSTEM_TIMER_BLOCK = 0x003000;  // §12
inline constexpr uint32_t ARM_TIMER_BLOCK = 0x00B000;     // §14, registers from 0x400
inline constexpr uint32_t PADS_BLOCK = 0x100000;          // GPIO pads control
inline constexpr uint32_t CLOCK_BLOCK = 0x101000;         // §6.3, clock manager
inline constexpr uint32_t GPIO_BLOCK = 0x200000;          // §6
inline constexpr uint32_t SPI0_BLOCK = 0x204000;          // §10
inline constexpr uint32_t BSC0_BLOCK = 0x205000;          // §3
inline constexpr uint32_t PWM_BLOCK = 0x20C000;           // §9
inline constexpr uint32_t AUX_BLOCK = 0x215000;           // §2
inline constexpr uint32_t SMI_BLOCK = 0x600000;
inline constexpr uint32_t BSC1_BLOCK = 0x804000;  // §3

// A mapping a program made of its memory device: where in the device, and
// how many bytes.
struct DeviceMapping {
    uint64_t offset, bytes;
};

// Whether a program's mappings are wiringPi's: wiringPiSetup maps the GPIO,
// PWM, clock-manager and pads blocks a page each (from /dev/mem at the
// peripheral base, or from /dev/gpiomem at 0), where the bcm2835 library
// maps the whole window, or /dev/gpiomem's GPIO block alone. The kernel
// joins pages it places side by side, so a mapping may hold two blocks.
inline bool wiringpi_mappings(std::span<const DeviceMapping> mappings)
{
    const auto mapped_apart = [&](uint32_t block) {
        return std::ranges::any_of(mappings, [block](const DeviceMapping& m) {
            const uint64_t from = m.offset % BLOCKS_SPAN;
            return m.bytes < BLOCKS_SPAN && from <= block && block - from < m.bytes;
        });
    };
    return mapped_apart(PWM_BLOCK) && mapped_apart(CLOCK_BLOCK) && mapped_apart(PADS_BLOCK);
}

}  // namespace boardsim::registers
