// SPDX-License-Identifier: GPL-3.0-or-later
#include "program_clock.h"

#include <elf.h>

#include <cerrno>
#include <ctime>
#include <variant>

#include "tracee_memory.h"

namespace boardsim::registers {
namespace {

// A pair of signed fields (a timespec or a timeval) or one (a time_t), in
// the width the call's program gives them.
bool write_fields(pid_t tid, uint64_t address, bool time32, int64_t first, int64_t second, bool pair)
{
    if (time32) {
        const int32_t fields[2] = {static_cast<int32_t>(first), static_cast<int32_t>(second)};
        return write_memory(tid, address, fields, pair ? sizeof fields : sizeof fields[0]);
    }
    const int64_t fields[2] = {first, second};
    return write_memory(tid, address, fields, pair ? sizeof fields : sizeof fields[0]);
}

}  // namespace

std::optional<uint64_t> ProgramClock::read_ns(int clock, uint64_t board_ns) const
{
    switch (clock) {
    case CLOCK_MONOTONIC:
    case CLOCK_MONOTONIC_RAW:
    case CLOCK_MONOTONIC_COARSE:
    case CLOCK_BOOTTIME:
    case CLOCK_BOOTTIME_ALARM:
        return board_ns;
    case CLOCK_REALTIME:
    case CLOCK_REALTIME_COARSE:
    case CLOCK_REALTIME_ALARM:
    case CLOCK_TAI:  // its offset from the wall clock never set, as on a Pi without NTP's leap table
        return wall_start_ns + board_ns;
    default:
        return std::nullopt;
    }
}

bool hide_vdso(pid_t tid, const TraceeRegisters& regs)
{
    // The stack as the kernel leaves it for the loader: argc, the arguments
    // and a null, the environment and a null, then the vector's (type, value)
    // pairs up to AT_NULL; each a word of the program's width.
    const bool words32 = std::holds_alternative<mmio::A32Registers>(regs.set());
    const uint64_t word = words32 ? 4 : 8;
    const auto read_word = [&](uint64_t address, uint64_t& value) {
        value = 0;
        return read_memory(tid, address, &value, word) == word;
    };
    uint64_t at = regs.stack_pointer(), value = 0;
    if (!read_word(at, value))
        return false;
    at += (value + 2) * word;  // argc, its arguments and their null
    // The stack holds a few hundred kilobytes at most: a bound, not a guess.
    constexpr int MOST_WORDS = 1 << 20;
    int words = 0;
    for (; read_word(at, value) && value != 0; at += word)
        if (++words > MOST_WORDS)
            return false;
    at += word;
    for (; words <= MOST_WORDS; at += 2 * word, words++) {
        if (!read_word(at, value))
            return false;
        if (value == AT_NULL)
            return true;
        if (value == AT_SYSINFO_EHDR) {
            const uint64_t ignore = AT_IGNORE;
            if (!write_memory(tid, at, &ignore, word))
                return false;
        }
    }
    return false;
}

int64_t answer_clock_read(pid_t tid, const TracedCall& call, const TraceeRegisters& regs, uint64_t ns)
{
    const auto seconds = static_cast<int64_t>(ns / posix::NS_PER_S);
    const auto fraction_ns = static_cast<int64_t>(ns % posix::NS_PER_S);
    const auto argument = [&](unsigned n) { return regs.syscall_argument(n); };
    switch (call.kind) {
    case CallKind::ReadsClock:
        return write_fields(tid, argument(1), call.time32, seconds, fraction_ns, true) ? 0 : -EFAULT;
    case CallKind::ReadsTimeOfDay: {
        const int64_t fraction_us = fraction_ns / static_cast<int64_t>(posix::NS_PER_US);
        if (argument(0) != 0 && !write_fields(tid, argument(0), call.time32, seconds, fraction_us, true))
            return -EFAULT;
        // The zone the kernel keeps: none, as on a Pi, whose clock is UTC.
        const int32_t zone[2] = {0, 0};
        return argument(1) != 0 && !write_memory(tid, argument(1), zone, sizeof zone) ? -EFAULT : 0;
    }
    case CallKind::ReadsTime:
        return argument(0) != 0 && !write_fields(tid, argument(0), call.time32, seconds, 0, false) ? -EFAULT
                                                                                                   : seconds;
    default:
        return -ENOSYS;
    }
}

}  // namespace boardsim::registers
