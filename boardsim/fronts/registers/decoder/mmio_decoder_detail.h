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

// The 32-bit ARM state both A32 and T32 decoding read.
constexpr unsigned cpsr_n = 31, cpsr_z = 30, cpsr_c = 29, cpsr_v = 28, cpsr_t = 5;
constexpr unsigned pc = 15;
constexpr bool in_thumb_state(const A32Registers& registers) { return bit(registers.cpsr, cpsr_t); }
// Whether an instruction with this condition field executes under CPSR's flags.
bool condition_passes(unsigned condition, uint32_t cpsr);

// Thumb state: the instruction in the low halfword first (as read from memory
// as a word), its length from that first halfword, and the IT block's state
// moved on past an executed instruction.
Decoded decode_t32(const A32Registers& registers, uint32_t instruction);
unsigned t32_instruction_length(uint16_t first_halfword);
void advance_it_state(uint32_t& cpsr);

// The board carries out words only: completing anything else is its fault.
inline void require_word(const MmioAccess& access)
{
    if (access.size != 4) {
        throw std::invalid_argument("only a 32-bit word access can be completed");
    }
}

}  // namespace boardsim::mmio::detail
