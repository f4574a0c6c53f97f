// SPDX-License-Identifier: GPL-3.0-or-later
// A stopped thread's registers, in the instruction set it runs (an x86-64 or
// A64 program natively, or a 32-bit ARM one, also on a 64-bit ARM kernel),
// as the tracer reads and writes them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <variant>

#include "mmio_decoder.h"

namespace boardsim::registers {

class TraceeRegisters {
public:
    using Set = std::variant<mmio::X86_64Registers, mmio::A64Registers, mmio::A32Registers>;

    // Nothing for an instruction set the board does not decode (a 32-bit x86
    // program); throws std::system_error when the thread cannot be read.
    static std::optional<TraceeRegisters> fetch(pid_t tid);
    void store(pid_t tid) const;

    Set& set() { return set_; }
    const Set& set() const { return set_; }
    uint64_t pc() const;
    uint64_t stack_pointer() const;
    // A 64-bit program's (x86-64 or A64), not a 32-bit one's.
    bool wide() const { return !std::holds_alternative<mmio::A32Registers>(set_); }
    // At a seccomp stop: the call's number, and its argument n (0 to 5),
    // which may be changed before the call runs (then store the registers).
    uint64_t syscall_number() const;
    uint64_t syscall_argument(unsigned n) const;
    void set_syscall_argument(unsigned n, uint64_t value);
    // Skips the system call the thread is stopped in, which returns result.
    void skip_syscall(pid_t tid, int64_t result);

private:
    explicit TraceeRegisters(Set set) : set_(set) {}
    Set set_;
};

}  // namespace boardsim::registers
