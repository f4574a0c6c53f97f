// SPDX-License-Identifier: GPL-3.0-or-later
// T32 (Thumb state, ARMv7): the 16-bit and 32-bit single-register loads and
// stores with an immediate or a shifted-register offset and no writeback, as
// the armhf build of the bcm2835 library compiles its register accesses, and
// the IT blocks that make some of them conditional.
#include <array>

#include "mmio_decoder.h"
#include "mmio_decoder_detail.h"

namespace boardsim::mmio {

namespace {

using detail::bit;
using detail::bits;
using detail::pc;

constexpr unsigned sp = 13;
constexpr unsigned always = 0b1110;

// ITSTATE, split across CPSR: IT[7:2] in bits 15:10, IT[1:0] in bits 26:25.
uint32_t it_state(uint32_t cpsr) { return bits(cpsr, 15, 10) << 2 | bits(cpsr, 26, 25); }

void set_it_state(uint32_t& cpsr, uint32_t it)
{
    constexpr uint32_t it_bits = 0x3fu << 10 | 0x3u << 25;
    cpsr = (cpsr & ~it_bits) | bits(it, 7, 2) << 10 | bits(it, 1, 0) << 25;
}

// Inside an IT block (IT[3:0] not zero) the instruction's condition is IT[7:4].
unsigned current_condition(uint32_t cpsr)
{
    const uint32_t it = it_state(cpsr);
    return bits(it, 3, 0) != 0 ? bits(it, 7, 4) : always;
}

struct SingleTransfer {
    bool load;
    unsigned size;
    bool sign_extends;
    unsigned base;
    unsigned target;
    uint32_t offset;  // added to the base, modulo 2^32
    unsigned length;
};

Decoded transfer(const A32Registers& registers, const SingleTransfer& form)
{
    const uint32_t cpsr = registers.cpsr;
    if (!detail::condition_passes(current_condition(cpsr), cpsr)) {
        return ConditionFailed{};
    }
    return MmioAccess{.kind = form.load ? AccessKind::load : AccessKind::store,
                      .size = form.size,
                      .address = uint32_t{registers.r[form.base] + form.offset},
                      .value = form.load ? 0 : detail::low_bytes(registers.r[form.target], form.size),
                      .destination = form.load ? form.target : 0,
                      .sign_extends = form.sign_extends,
                      .length = form.length};
}

Decoded decode_16(const A32Registers& registers, uint32_t instruction)
{
    const bool load = bit(instruction, 11);
    const unsigned base = bits(instruction, 5, 3), target = bits(instruction, 2, 0),
                   imm5 = bits(instruction, 10, 6);
    switch (bits(instruction, 15, 11)) {
    case 0b01001:
        return Refusal{"T32 pc-relative load/store"};
    case 0b01010:
    case 0b01011: {
        // STR, STRH, STRB, LDRSB, LDR, LDRH, LDRB, LDRSH with a register offset.
        struct RegisterForm {
            bool load;
            unsigned size;
            bool sign_extends;
        };
        constexpr std::array<RegisterForm, 8> forms{{{false, 4, false},
                                                     {false, 2, false},
                                                     {false, 1, false},
                                                     {true, 1, true},
                                                     {true, 4, false},
                                                     {true, 2, false},
                                                     {true, 1, false},
                                                     {true, 2, true}}};
        const RegisterForm form = forms[bits(instruction, 11, 9)];
        return transfer(registers, {form.load, form.size, form.sign_extends, base, target,
                                    registers.r[bits(instruction, 8, 6)], 2});
    }
    case 0b01100:
    case 0b01101:
        return transfer(registers, {load, 4, false, base, target, imm5 * 4, 2});
    case 0b01110:
    case 0b01111:
        return transfer(registers, {load, 1, false, base, target, imm5, 2});
    case 0b10000:
    case 0b10001:
        return transfer(registers, {load, 2, false, base, target, imm5 * 2, 2});
    case 0b10010:
    case 0b10011:
        return transfer(registers,
                        {load, 4, false, sp, bits(instruction, 10, 8), bits(instruction, 7, 0) * 4, 2});
    case 0b11000:
    case 0b11001:
        return Refusal{"T32 load/store multiple"};
    case 0b10110:
    case 0b10111:
        // PUSH and POP among the miscellaneous instructions.
        return bits(instruction, 10, 9) == 0b10 ? Decoded{Refusal{"T32 load/store multiple"}}
                                                : Decoded{Refusal{"unknown T32 instruction"}};
    default:
        return Refusal{"unknown T32 instruction"};
    }
}

// LDR, STR and their byte, halfword and signed forms: a 12-bit immediate, an
// 8-bit immediate with P, U and W, or a register shifted left by 0-3.
Decoded single_transfer(const A32Registers& registers, uint32_t first, uint32_t second)
{
    const bool sign_extends = bit(first, 8), load = bit(first, 4);
    const unsigned size_field = bits(first, 6, 5), base = bits(first, 3, 0), target = bits(second, 15, 12);
    if (size_field == 3 || (sign_extends && size_field == 2)) {
        return Refusal{"unknown T32 instruction"};
    }
    if (sign_extends && !load) {
        return Refusal{"T32 SIMD element load/store"};
    }
    const unsigned size = 1u << size_field;
    if (load && target == pc && size != 4) {
        return Refusal{"T32 preload"};
    }
    if (base == pc) {
        return Refusal{"T32 pc-relative load/store"};
    }
    uint32_t offset = 0;
    if (bit(first, 7)) {
        offset = bits(second, 11, 0);
    } else if (bit(second, 11)) {
        const bool pre_indexed = bit(second, 10), adds = bit(second, 9), writes_back = bit(second, 8);
        if (!pre_indexed && !writes_back) {
            return Refusal{"unknown T32 instruction"};
        }
        if (pre_indexed && adds && !writes_back) {
            return Refusal{"T32 unprivileged load/store"};
        }
        if (writes_back) {
            return Refusal{"T32 load/store with writeback"};
        }
        offset = 0u - bits(second, 7, 0);
    } else if (bits(second, 10, 6) == 0) {
        const unsigned index = bits(second, 3, 0);
        if (index == pc || index == sp) {
            return Refusal{"unknown T32 instruction"};
        }
        offset = registers.r[index] << bits(second, 5, 4);
    } else {
        return Refusal{"unknown T32 instruction"};
    }
    if (target == pc) {
        return Refusal{load ? "T32 load into pc" : "T32 store of pc"};
    }
    return transfer(registers, {load, size, sign_extends, base, target, offset, 4});
}

Decoded decode_32(const A32Registers& registers, uint32_t first, uint32_t second)
{
    if (bits(first, 15, 9) == 0b1111100) {
        return single_transfer(registers, first, second);
    }
    if (bits(first, 15, 9) == 0b1110100) {
        const bool pre_indexed = bit(first, 8), adds = bit(first, 7), writes_back = bit(first, 5);
        if (!bit(first, 6)) {
            return Refusal{"T32 load/store multiple"};
        }
        if (!pre_indexed && !writes_back) {
            // TBB and TBH share the exclusives' space.
            const bool table_branch = adds && bit(first, 4) && bits(second, 7, 5) == 0;
            return Refusal{table_branch ? "unknown T32 instruction" : "T32 exclusive load/store"};
        }
        return Refusal{"T32 load/store doubleword"};
    }
    if (bits(first, 15, 13) == 0b111 && bits(first, 11, 9) == 0b110) {
        return Refusal{"T32 coprocessor load/store"};
    }
    return Refusal{"unknown T32 instruction"};
}

}  // namespace

namespace detail {

unsigned t32_instruction_length(uint16_t first_halfword)
{
    // 0b11101, 0b11110 and 0b11111 in the top five bits begin a 32-bit instruction.
    return bits(first_halfword, 15, 11) >= 0b11101 ? 4 : 2;
}

Decoded decode_t32(const A32Registers& registers, uint32_t instruction)
{
    const uint32_t first = bits(instruction, 15, 0);
    return t32_instruction_length(static_cast<uint16_t>(first)) == 2
               ? decode_16(registers, first)
               : decode_32(registers, first, bits(instruction, 31, 16));
}

// ITAdvance: the block's last instruction leaves it; otherwise the mask
// shifts up, bringing the next instruction's condition bit into IT[4].
void advance_it_state(uint32_t& cpsr)
{
    const uint32_t it = it_state(cpsr);
    if (bits(it, 3, 0) == 0) {
        return;
    }
    set_it_state(cpsr, bits(it, 2, 0) == 0 ? 0 : (it & 0xe0) | (bits(it, 4, 0) << 1 & 0x1f));
}

}  // namespace detail

}  // namespace boardsim::mmio
