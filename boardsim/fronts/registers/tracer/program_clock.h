// SPDX-License-Identifier: GPL-3.0-or-later
// Time as the program reads it on the virtual clock: the vDSO, which would
// read the machine's clock without a system call, hidden from the program,
// and its clock reads (clock_gettime, gettimeofday, time) answered from the
// board's clock at their seccomp stops.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

#include "posix/clock.h"
#include "syscall_filter.h"
#include "tracee_registers.h"

namespace boardsim::registers {

// What each read of a clock costs the program in board time. On a Pi 1 a
// clock read is a system call of about a microsecond (the BCM2835 has no
// timer the vDSO could read).
inline constexpr uint64_t CLOCK_READ_COST_NS = posix::NS_PER_US;

// The board's clock as the program's clocks show it: the monotonic ones
// count from the board's start, as its system timer does; the wall clock
// from wall_start_ns, a whole second, so the same run reads the same
// fractions. Nothing for a clock the board leaves to the kernel (the CPU-time
// clocks, an unknown one).
struct ProgramClock {
    uint64_t wall_start_ns;
    std::optional<uint64_t> read_ns(int clock, uint64_t board_ns) const;
};

// At the program's exec stop, before its loader runs: its auxiliary
// vector's AT_SYSINFO_EHDR becomes AT_IGNORE, so the C library finds no vDSO
// and reads time through system calls. False when the vector cannot be
// reached.
bool hide_vdso(pid_t tid, const TraceeRegisters& regs);

// A clock read at its seccomp stop, answered at ns on the clock it reads
// (ProgramClock::read_ns): the result the call returns, having written the
// program's buffers.
int64_t answer_clock_read(pid_t tid, const TracedCall& call, const TraceeRegisters& regs, uint64_t ns);

}  // namespace boardsim::registers
