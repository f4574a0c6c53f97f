// SPDX-License-Identifier: GPL-3.0-or-later
// The register-level board's instruction decoder: from a traced program's
// registers and the instruction that faulted on the peripheral window, the
// memory access it makes (or why it cannot be carried out), and then the
// instruction completed as the processor would have: a load's register
// written, the program counter stepped. Pure code, for every instruction set
// the board traces, whatever machine it is built for.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

namespace boardsim::mmio {

// A 32-bit ARM tracee's registers as PTRACE_GETREGSET NT_PRSTATUS gives them
// (also for a 32-bit program on a 64-bit ARM kernel).
struct A32Registers {
    std::array<uint32_t, 16> r;  // r13 sp, r14 lr, r15 pc
    uint32_t cpsr;
    uint32_t orig_r0;
};
static_assert(sizeof(A32Registers) == 72);

// A 64-bit ARM tracee's registers: the kernel's user_pt_regs.
struct A64Registers {
    std::array<uint64_t, 31> x;
    uint64_t sp;
    uint64_t pc;
    uint64_t pstate;
};
static_assert(sizeof(A64Registers) == 272);

// An x86-64 tracee's registers: the kernel's user_regs_struct, field for field.
struct X86_64Registers {
    uint64_t r15, r14, r13, r12, rbp, rbx, r11, r10, r9, r8, rax, rcx, rdx, rsi, rdi, orig_rax, rip, cs,
        eflags, rsp, ss, fs_base, gs_base, ds, es, fs, gs;
};
static_assert(sizeof(X86_64Registers) == 216);

// A general register by the number instructions encode it with (0 rax, 1 rcx,
// 2 rdx, 3 rbx, 4 rsp, 5 rbp, 6 rsi, 7 rdi, 8-15 r8-r15).
uint64_t& x86_64_register(X86_64Registers& registers, unsigned number);
uint64_t x86_64_register(const X86_64Registers& registers, unsigned number);

enum class AccessKind { load, store };

// One access to memory, as the instruction makes it. The board carries out
// 32-bit words only; other sizes are reported as what they are, so that the
// board can name them.
struct MmioAccess {
    AccessKind kind;
    unsigned size;     // bytes: 1, 2, 4 or 8
    uint64_t address;  // effective address
    // A store's value, of `size` bytes: from a register, the zero register or an immediate.
    uint64_t value;
    // A load's register, numbered as the instruction set numbers it (A64: 31 is the zero register).
    unsigned destination;
    // A load that sign-extends into its destination (A64 LDRSW: a word into an X register).
    bool sign_extends;
    // The instruction's length in bytes, which the program counter steps by
    // (4 in A32 and A64, 2 or 4 in Thumb state, decoded on x86-64).
    unsigned length;

    friend bool operator==(const MmioAccess&, const MmioAccess&) = default;
};

// A 32-bit ARM instruction whose condition (A32's field, or in Thumb state its
// IT block's) fails against CPSR: it makes no access, so a fault cannot have
// come from it.
struct ConditionFailed {
    friend bool operator==(ConditionFailed, ConditionFailed) = default;
};

// An instruction the decoder does not take, named by its class in words
// ("A32 load/store multiple", "A64 load/store pair", "x86-64 string
// instruction", "T32 load/store with writeback", ...).
struct Refusal {
    std::string_view instruction_class;

    friend bool operator==(const Refusal&, const Refusal&) = default;
};

using Decoded = std::variant<MmioAccess, ConditionFailed, Refusal>;

// The instruction word as it lies in memory (little-endian), read as a word.
// In Thumb state (CPSR's T bit) the first halfword is the low half, and the
// high half is ignored for a 16-bit instruction.
Decoded decode(const A32Registers& registers, uint32_t instruction);
// How many bytes of instruction to read at the program counter, from the
// first halfword there: 4 in ARM state; 2 or 4 in Thumb state, where a 16-bit
// instruction may end a page that has nothing mapped after it.
unsigned a32_instruction_length(const A32Registers& registers, uint16_t first_halfword);
Decoded decode(const A64Registers& registers, uint32_t instruction);
// Up to 15 bytes from the program counter; fewer if the rest is unreadable.
Decoded decode(const X86_64Registers& registers, std::span<const uint8_t> instruction);

// Completes a 32-bit word access the board carried out: a load's value goes
// into its destination as the architecture writes it (an A64 W register and an
// x86-64 32-bit register clear their upper half), and the program counter
// steps past the instruction (in Thumb state, moving an IT block on). `loaded` is ignored for a store. Throws
// std::invalid_argument for an access of another size.
void complete(A32Registers& registers, const MmioAccess& access, uint32_t loaded);
void complete(A64Registers& registers, const MmioAccess& access, uint32_t loaded);
void complete(X86_64Registers& registers, const MmioAccess& access, uint32_t loaded);

}  // namespace boardsim::mmio
