// SPDX-License-Identifier: GPL-3.0-or-later
// A64: the single-register loads and stores of the general registers with an
// unsigned, an unscaled or a register offset and no writeback, which is what
// the bcm2835 library's register accesses compile to.
#include <optional>

#include "mmio_decoder.h"
#include "mmio_decoder_detail.h"

namespace boardsim::mmio {

namespace {

using detail::bit;
using detail::bits;

constexpr unsigned zero_register_or_sp = 31;
constexpr unsigned instruction_length = 4;

// Register 31 as a base is the stack pointer; as data or an index, the zero register.
uint64_t base_register(const A64Registers& registers, unsigned number)
{
    return number == zero_register_or_sp ? registers.sp : registers.x[number];
}
uint64_t data_register(const A64Registers& registers, unsigned number)
{
    return number == zero_register_or_sp ? 0 : registers.x[number];
}

constexpr uint64_t sign_extended_word(uint64_t value)
{
    return static_cast<uint64_t>(int64_t{static_cast<int32_t>(value)});
}

// An index register extended and scaled: option 010 UXTW, 011 LSL, 110 SXTW,
// 111 SXTX; the others are unallocated.
std::optional<uint64_t> register_offset(const A64Registers& registers, uint32_t instruction,
                                        unsigned size_log2)
{
    const unsigned option = bits(instruction, 15, 13);
    if (!bit(option, 1)) {
        return std::nullopt;
    }
    uint64_t index = data_register(registers, bits(instruction, 20, 16));
    if (!bit(option, 0)) {
        index = bit(option, 2) ? sign_extended_word(index) : static_cast<uint32_t>(index);
    }
    return index << (bit(instruction, 12) ? size_log2 : 0);
}

// Loads and stores of one general register: bits 29-27 111, bit 26 clear.
Decoded single_register(const A64Registers& registers, uint32_t instruction)
{
    const unsigned size_log2 = bits(instruction, 31, 30), opc = bits(instruction, 23, 22);
    if (opc == 0b10 && size_log2 == 3) {
        return Refusal{"A64 prefetch"};
    }
    if (opc == 0b11 && size_log2 >= 2) {
        return Refusal{"unknown A64 instruction"};
    }
    const uint64_t base = base_register(registers, bits(instruction, 9, 5));
    uint64_t offset = 0;
    if (bit(instruction, 24)) {
        offset = uint64_t{bits(instruction, 21, 10)} << size_log2;
    } else if (bit(instruction, 21)) {
        switch (bits(instruction, 11, 10)) {
        case 0b10:
            if (const std::optional<uint64_t> index = register_offset(registers, instruction, size_log2)) {
                offset = *index;
                break;
            }
            return Refusal{"unknown A64 instruction"};
        case 0b00:
            return Refusal{"A64 atomic memory operation"};
        default:
            return Refusal{"unknown A64 instruction"};  // pointer-authenticated loads
        }
    } else {
        switch (bits(instruction, 11, 10)) {
        case 0b00:  // unscaled: a signed 9-bit byte offset
            offset =
                static_cast<uint64_t>(int64_t{static_cast<int32_t>(bits(instruction, 20, 12) << 23) >> 23});
            break;
        case 0b10:
            return Refusal{"A64 unprivileged load/store"};
        default:
            return Refusal{"A64 load/store with writeback"};
        }
    }
    const unsigned size = 1u << size_log2, target = bits(instruction, 4, 0);
    const bool load = opc != 0;
    return MmioAccess{.kind = load ? AccessKind::load : AccessKind::store,
                      .size = size,
                      .address = base + offset,
                      .value = load ? 0 : detail::low_bytes(data_register(registers, target), size),
                      .destination = load ? target : 0,
                      .sign_extends = opc >= 0b10,
                      .length = instruction_length};
}

}  // namespace

Decoded decode(const A64Registers& registers, uint32_t instruction)
{
    const bool simd_and_fp = bit(instruction, 26);
    if (bits(instruction, 29, 24) == 0b001000) {
        return Refusal{"A64 exclusive or ordered load/store"};
    }
    if (bits(instruction, 29, 24) == 0b001100) {  // structures: LD1-LD4, ST1-ST4
        return Refusal{"A64 SIMD&FP load/store"};
    }
    switch (bits(instruction, 29, 27)) {
    case 0b011:
        if (bits(instruction, 25, 24) == 0) {
            return Refusal{"A64 pc-relative load"};
        }
        break;
    case 0b101:
        return Refusal{"A64 load/store pair"};
    case 0b111:
        if (simd_and_fp) {
            return Refusal{"A64 SIMD&FP load/store"};
        }
        if (!bit(instruction, 25)) {
            return single_register(registers, instruction);
        }
        break;
    default:
        break;
    }
    return Refusal{"unknown A64 instruction"};
}

void complete(A64Registers& registers, const MmioAccess& access, uint32_t loaded)
{
    detail::require_word(access);
    if (access.kind == AccessKind::load && access.destination != zero_register_or_sp) {
        // LDRSW fills an X register with the word's sign; a W register's upper half is cleared.
        registers.x[access.destination] = access.sign_extends ? sign_extended_word(loaded) : loaded;
    }
    registers.pc += instruction_length;
}

}  // namespace boardsim::mmio
