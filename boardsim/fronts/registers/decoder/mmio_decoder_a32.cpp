// SPDX-License-Identifier: GPL-3.0-or-later
// A32 (ARM state, ARMv6 and ARMv7): the single-register loads and stores with
// an immediate or a shifted-register offset and no writeback, which is what
// the bcm2835 library's register accesses compile to. Thumb state is decoded
// in mmio_decoder_t32.cpp.
#include <array>
#include <bit>

#include "mmio_decoder.h"
#include "mmio_decoder_detail.h"

namespace boardsim::mmio {

namespace detail {

// Conditions come in pairs, the odd one the even one's negation; 1110 is
// always (1111 is the unconditional space, decoded apart).
bool condition_passes(unsigned condition, uint32_t cpsr)
{
    const bool n = bit(cpsr, cpsr_n), z = bit(cpsr, cpsr_z), c = bit(cpsr, cpsr_c), v = bit(cpsr, cpsr_v);
    // EQ, CS, MI, VS, HI, GE, GT, AL
    const std::array<bool, 8> even{z, c, n, v, c && !z, n == v, !z && n == v, true};
    const bool holds = even[condition >> 1];
    return (condition & 1) != 0 ? !holds : holds;
}

}  // namespace detail

namespace {

using detail::bit;
using detail::bits;
using detail::condition_passes;
using detail::cpsr_c;
using detail::pc;

constexpr unsigned instruction_length = 4;

// A register offset's shift by an immediate; an amount of 0 encodes LSR #32,
// ASR #32 and RRX.
uint32_t shifted(uint32_t value, unsigned type, unsigned amount, bool carry)
{
    switch (type) {
    case 0:
        return value << amount;
    case 1:
        return amount == 0 ? 0 : value >> amount;
    case 2:
        return static_cast<uint32_t>(int64_t{static_cast<int32_t>(value)} >> (amount == 0 ? 32 : amount));
    default:
        return amount == 0 ? (uint32_t{carry} << 31) | (value >> 1)
                           : std::rotr(value, static_cast<int>(amount));
    }
}

// What an addressing mode leaves to be decided once the form is known.
struct SingleTransfer {
    bool load;
    unsigned size;
    bool sign_extends;
    uint32_t offset;
};

Decoded transfer(const A32Registers& registers, uint32_t instruction, const SingleTransfer& form)
{
    const bool pre_indexed = bit(instruction, 24), adds = bit(instruction, 23),
               writes_back = bit(instruction, 21);
    const unsigned base = bits(instruction, 19, 16), target = bits(instruction, 15, 12);
    if (!pre_indexed && writes_back) {
        return Refusal{"A32 unprivileged load/store"};
    }
    if (!pre_indexed || writes_back) {
        return Refusal{"A32 load/store with writeback"};
    }
    if (base == pc) {
        return Refusal{"A32 pc-relative load/store"};
    }
    if (target == pc) {
        return Refusal{form.load ? "A32 load into pc" : "A32 store of pc"};
    }
    if (!condition_passes(bits(instruction, 31, 28), registers.cpsr)) {
        return ConditionFailed{};
    }
    const uint32_t address = adds ? registers.r[base] + form.offset : registers.r[base] - form.offset;
    return MmioAccess{.kind = form.load ? AccessKind::load : AccessKind::store,
                      .size = form.size,
                      .address = address,
                      .value = form.load ? 0 : detail::low_bytes(registers.r[target], form.size),
                      .destination = form.load ? target : 0,
                      .sign_extends = form.sign_extends,
                      .length = instruction_length};
}

// LDR, STR, LDRB, STRB: a 12-bit immediate or a register shifted by an immediate.
Decoded word_or_byte(const A32Registers& registers, uint32_t instruction)
{
    const bool register_offset = bit(instruction, 25);
    uint32_t offset = bits(instruction, 11, 0);
    if (register_offset) {
        const unsigned index = bits(instruction, 3, 0);
        if (index == pc) {
            return Refusal{"A32 pc-relative load/store"};
        }
        offset = shifted(registers.r[index], bits(instruction, 6, 5), bits(instruction, 11, 7),
                         bit(registers.cpsr, cpsr_c));
    }
    return transfer(registers, instruction,
                    {.load = bit(instruction, 20),
                     .size = bit(instruction, 22) ? 1u : 4u,
                     .sign_extends = false,
                     .offset = offset});
}

// LDRH, STRH, LDRSB, LDRSH (and LDRD, STRD): a split 8-bit immediate or a
// register.
Decoded halfword_or_signed(const A32Registers& registers, uint32_t instruction)
{
    const bool load = bit(instruction, 20);
    const unsigned kind = bits(instruction, 6, 5);  // 01 halfword, 10 signed byte, 11 signed halfword
    if (kind != 1 && !load) {
        return Refusal{"A32 load/store doubleword"};
    }
    uint32_t offset = bits(instruction, 11, 8) << 4 | bits(instruction, 3, 0);
    if (!bit(instruction, 22)) {
        const unsigned index = bits(instruction, 3, 0);
        if (index == pc) {
            return Refusal{"A32 pc-relative load/store"};
        }
        offset = registers.r[index];
    }
    return transfer(registers, instruction,
                    {.load = load, .size = kind == 2 ? 1u : 2u, .sign_extends = kind != 1, .offset = offset});
}

}  // namespace

Decoded decode(const A32Registers& registers, uint32_t instruction)
{
    if (detail::in_thumb_state(registers)) {
        return detail::decode_t32(registers, instruction);
    }
    if (bits(instruction, 31, 28) == 0xf) {
        return Refusal{"A32 unconditional instruction"};
    }
    switch (bits(instruction, 27, 25)) {
    case 0b010:
        return word_or_byte(registers, instruction);
    case 0b011:
        // With bit 4 set, the media instructions.
        return bit(instruction, 4) ? Decoded{Refusal{"unknown A32 instruction"}}
                                   : word_or_byte(registers, instruction);
    case 0b000:
        if (bit(instruction, 7) && bit(instruction, 4)) {
            if (bits(instruction, 6, 5) != 0) {
                return halfword_or_signed(registers, instruction);
            }
            if (bits(instruction, 27, 23) == 0b00011) {
                return Refusal{"A32 exclusive load/store"};
            }
            if (bits(instruction, 27, 23) == 0b00010 && bits(instruction, 21, 20) == 0) {
                return Refusal{"A32 swap"};
            }
        }
        return Refusal{"unknown A32 instruction"};
    case 0b100:
        return Refusal{"A32 load/store multiple"};
    case 0b110:
        return Refusal{"A32 coprocessor load/store"};
    default:
        return Refusal{"unknown A32 instruction"};
    }
}

unsigned a32_instruction_length(const A32Registers& registers, uint16_t first_halfword)
{
    return detail::in_thumb_state(registers) ? detail::t32_instruction_length(first_halfword)
                                             : instruction_length;
}

void complete(A32Registers& registers, const MmioAccess& access, uint32_t loaded)
{
    detail::require_word(access);
    if (access.kind == AccessKind::load) {
        registers.r[access.destination] = loaded;
    }
    registers.r[pc] += access.length;
    if (detail::in_thumb_state(registers)) {
        detail::advance_it_state(registers.cpsr);
    }
}

}  // namespace boardsim::mmio
