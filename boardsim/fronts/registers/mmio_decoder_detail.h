// SPDX-License-Identifier: GPL-3.0-or-later
// What the instruction sets' decoders share.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "mmio_decoder.h"

namespace boardsim::mmio::detail {

// Bits high..low of an instruction word, as the architecture manuals number them.
constexpr uint32_t bits(uint32_t word, unsigned high, unsigned low)
{
    return (word >> low) & ((uint32_t{2} << (high - low)) - 1);
}
constexpr bool bit(uint32_t word, unsigned n) { return (word >> n & 1) != 0; }

// The low `size` bytes of a register, as a store of that size writes them.
constexpr uint64_t low_bytes(uint64_t value, unsigned size)
{
    return size >= 8 ? value : value & ((uint64_t{1} << (8 * size)) - 1);
}

// The board carries out words only: completing anything else is its fault.
inline void require_word(const MmioAccess& access)
{
    if (access.size != 4) {
        throw std::invalid_argument("only a 32-bit word access can be completed");
    }
}

}  // namespace boardsim::mmio::detail
