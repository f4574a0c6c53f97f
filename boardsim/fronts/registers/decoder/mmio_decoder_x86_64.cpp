// SPDX-License-Identifier: GPL-3.0-or-later
// x86-64: MOV between a general register or an immediate and memory (88, 89,
// 8A, 8B, C6 /0, C7 /0), with REX and operand-size prefixes and ModRM, SIB
// and displacement addressing, which is what the bcm2835 library's register
// accesses compile to.
#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "mmio_decoder.h"
#include "mmio_decoder_detail.h"

namespace boardsim::mmio {

namespace {

constexpr size_t longest_instruction = 15;

constexpr uint8_t operand_size_prefix = 0x66;
constexpr uint8_t rex_w = 0x08, rex_r = 0x04, rex_x = 0x02, rex_b = 0x01;
constexpr unsigned no_index = 4;  // SIB index 100 without REX.X
constexpr unsigned rbp_number = 5, rsp_number = 4;

constexpr std::array registers_by_number{
    &X86_64Registers::rax, &X86_64Registers::rcx, &X86_64Registers::rdx, &X86_64Registers::rbx,
    &X86_64Registers::rsp, &X86_64Registers::rbp, &X86_64Registers::rsi, &X86_64Registers::rdi,
    &X86_64Registers::r8,  &X86_64Registers::r9,  &X86_64Registers::r10, &X86_64Registers::r11,
    &X86_64Registers::r12, &X86_64Registers::r13, &X86_64Registers::r14, &X86_64Registers::r15};

// The instruction's bytes, read in order; running off their end refuses it.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes)
        : bytes_(bytes.first(std::min(bytes.size(), longest_instruction)))
    {
    }
    std::optional<uint8_t> peek() const
    {
        return at_ < bytes_.size() ? std::optional<uint8_t>{bytes_[at_]} : std::nullopt;
    }
    // A little-endian signed field of 1, 2 or 4 bytes.
    std::optional<int64_t> take_signed(size_t size)
    {
        if (bytes_.size() - at_ < size) {
            return std::nullopt;
        }
        uint32_t value = 0;
        for (size_t i = 0; i < size; ++i) {
            value |= uint32_t{bytes_[at_ + i]} << (8 * i);
        }
        at_ += size;
        const unsigned unused = 32 - 8 * static_cast<unsigned>(size);
        return int64_t{static_cast<int32_t>(value << unused) >> unused};
    }
    std::optional<uint8_t> take()
    {
        const std::optional<uint8_t> byte = peek();
        at_ += byte ? 1 : 0;
        return byte;
    }
    unsigned taken() const { return static_cast<unsigned>(at_); }

private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

const Refusal cut_short{"x86-64 instruction cut short"};
const Refusal unknown{"unknown x86-64 instruction"};

// The classes of the instructions that can reach memory and are not taken,
// by their opcode's range.
struct OpcodeRange {
    uint8_t first, last;
    std::string_view instruction_class;
};

constexpr std::string_view arithmetic = "x86-64 arithmetic instruction",
                           extending = "x86-64 zero/sign-extending move", simd = "x86-64 SIMD move",
                           string = "x86-64 string instruction";

constexpr OpcodeRange one_byte_classes[] = {
    {0x62, 0x62, "x86-64 VEX or EVEX instruction"},
    {0x63, 0x63, extending},
    {0x80, 0x85, arithmetic},
    {0x86, 0x87, "x86-64 exchange"},
    {0xa0, 0xa3, "x86-64 move with an absolute address"},
    {0xa4, 0xa7, string},
    {0xaa, 0xaf, string},
    {0xc0, 0xc1, arithmetic},
    {0xc4, 0xc5, "x86-64 VEX or EVEX instruction"},
    {0xd0, 0xd3, arithmetic},
    {0xf6, 0xf7, arithmetic},
};

constexpr OpcodeRange two_byte_classes[] = {
    {0x10, 0x11, simd},
    {0x28, 0x29, simd},
    {0x6e, 0x6f, simd},
    {0x7e, 0x7f, simd},
    {0xd6, 0xd6, simd},
    {0xe7, 0xe7, simd},
    {0xb0, 0xb1, "x86-64 compare-and-exchange"},
    {0xb6, 0xb7, extending},
    {0xbe, 0xbf, extending},
};

Refusal class_in(std::span<const OpcodeRange> classes, uint8_t opcode)
{
    for (const OpcodeRange& range : classes) {
        if (opcode >= range.first && opcode <= range.last) {
            return Refusal{range.instruction_class};
        }
    }
    return unknown;
}

Refusal refusal_for(uint8_t opcode, std::optional<uint8_t> second)
{
    if (opcode == 0x0f) {
        return second ? class_in(two_byte_classes, *second) : cut_short;
    }
    // ADD, OR, ADC, SBB, AND, SUB, XOR, CMP with a ModRM operand: 00-03, 08-0B, ... 38-3B.
    if (opcode < 0x40 && (opcode & 7) < 4) {
        return Refusal{arithmetic};
    }
    return class_in(one_byte_classes, opcode);
}

}  // namespace

uint64_t& x86_64_register(X86_64Registers& registers, unsigned number)
{
    return registers.*registers_by_number.at(number);
}
uint64_t x86_64_register(const X86_64Registers& registers, unsigned number)
{
    return registers.*registers_by_number.at(number);
}

Decoded decode(const X86_64Registers& registers, std::span<const uint8_t> instruction)
{
    Reader reader(instruction);
    bool operand_16 = false, repeats = false;
    for (;;) {
        const std::optional<uint8_t> byte = reader.peek();
        if (!byte) {
            return cut_short;
        }
        if (*byte == operand_size_prefix) {
            operand_16 = true;
        } else if (*byte == 0xf2 || *byte == 0xf3) {
            repeats = true;
        } else if (*byte == 0x26 || *byte == 0x2e || *byte == 0x36 || *byte == 0x3e) {
            // es, cs, ss and ds are ignored in 64-bit mode
        } else if (*byte == 0x64 || *byte == 0x65) {
            return Refusal{"x86-64 fs- or gs-relative access"};
        } else if (*byte == 0x67) {
            return Refusal{"x86-64 32-bit address"};
        } else if (*byte == 0xf0) {
            return Refusal{"x86-64 locked instruction"};
        } else {
            break;
        }
        reader.take();
    }
    uint8_t rex = 0;
    if (const uint8_t byte = *reader.peek(); (byte & 0xf0) == 0x40) {
        rex = byte;
        reader.take();
    }
    const std::optional<uint8_t> opcode = reader.take();
    if (!opcode) {
        return cut_short;
    }
    const bool stores = *opcode == 0x88 || *opcode == 0x89, loads = *opcode == 0x8a || *opcode == 0x8b,
               stores_immediate = *opcode == 0xc6 || *opcode == 0xc7;
    if (!stores && !loads && !stores_immediate) {
        return refusal_for(*opcode, reader.peek());
    }
    if (repeats) {
        return unknown;
    }
    const std::optional<uint8_t> modrm = reader.take();
    if (!modrm) {
        return cut_short;
    }
    const unsigned mod = *modrm >> 6, reg_field = (*modrm >> 3 & 7), rm = *modrm & 7;
    if (stores_immediate && reg_field != 0) {
        return unknown;
    }
    if (mod == 3) {
        return Refusal{"x86-64 move between registers"};
    }
    const bool byte_sized = (*opcode & 1) == 0;
    const unsigned size = byte_sized ? 1 : (rex & rex_w) != 0 ? 8 : operand_16 ? 2 : 4;
    const unsigned data_register = reg_field | ((rex & rex_r) != 0 ? 8 : 0);
    // Without REX, byte registers 4-7 are AH, CH, DH and BH.
    if (byte_sized && !stores_immediate && rex == 0 && reg_field >= 4) {
        return Refusal{"x86-64 high-byte register move"};
    }

    uint64_t address = 0;
    bool displacement_only = false;
    if (rm == rsp_number) {
        const std::optional<uint8_t> sib = reader.take();
        if (!sib) {
            return cut_short;
        }
        const unsigned index = (*sib >> 3 & 7) | ((rex & rex_x) != 0 ? 8 : 0), base = *sib & 7;
        if (index != no_index) {
            address = x86_64_register(registers, index) << (*sib >> 6);
        }
        displacement_only = mod == 0 && base == rbp_number;
        if (!displacement_only) {
            address += x86_64_register(registers, base | ((rex & rex_b) != 0 ? 8 : 0));
        }
    } else if (mod == 0 && rm == rbp_number) {
        return Refusal{"x86-64 rip-relative address"};
    } else {
        address = x86_64_register(registers, rm | ((rex & rex_b) != 0 ? 8 : 0));
    }
    const size_t displacement_size = mod == 1 ? 1 : (mod == 2 || displacement_only) ? 4 : 0;
    if (displacement_size != 0) {
        const std::optional<int64_t> displacement = reader.take_signed(displacement_size);
        if (!displacement) {
            return cut_short;
        }
        address += static_cast<uint64_t>(*displacement);
    }

    uint64_t value = 0;
    if (stores_immediate) {
        // An immediate of the operand's size; for a quadword, 32 bits sign-extended.
        const std::optional<int64_t> immediate = reader.take_signed(std::min(size, 4u));
        if (!immediate) {
            return cut_short;
        }
        value = detail::low_bytes(static_cast<uint64_t>(*immediate), size);
    } else if (stores) {
        value = detail::low_bytes(x86_64_register(registers, data_register), size);
    }
    return MmioAccess{.kind = loads ? AccessKind::load : AccessKind::store,
                      .size = size,
                      .address = address,
                      .value = value,
                      .destination = loads ? data_register : 0,
                      .sign_extends = false,
                      .length = reader.taken()};
}

void complete(X86_64Registers& registers, const MmioAccess& access, uint32_t loaded)
{
    detail::require_word(access);
    if (access.kind == AccessKind::load) {
        // A 32-bit register's write clears the upper half.
        x86_64_register(registers, access.destination) = loaded;
    }
    registers.rip += access.length;
}

}  // namespace boardsim::mmio
