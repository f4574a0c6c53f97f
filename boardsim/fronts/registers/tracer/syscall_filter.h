// SPDX-License-Identifier: GPL-3.0-or-later
// The system calls the board must see before they run, handed to it by a
// seccomp filter the program starts under: those that change what the
// program has mapped where (after which the board reads its mappings afresh),
// on the virtual clock the sleeps and the clock reads, which the board's
// clock serves, and
// whatever comes by an entry of another instruction set, which the board
// refuses. Every other call runs untraced: the stand-in is sealed, so no call
// can grow it.
#pragma once

#include <linux/filter.h>

#include <vector>

namespace boardsim::registers {

enum class CallKind {
    Sleeps,           // nanosleep(request, remain)
    SleepsOnClock,    // clock_nanosleep(clock, flags, request, remain)
    ChangesMappings,  // mmap, munmap, mremap, mprotect, shmat, ...: seen again as it returns
    ForeignEntry,     // a call by another instruction set's entry (x86-64's int 0x80, x32)
    ReadsClock,       // clock_gettime(clock, time)
    ReadsTimeOfDay,   // gettimeofday(time, zone)
    ReadsTime,        // time(seconds_or_null)
};

struct TracedCall {
    const char* name;  // for a foreign entry, which entry
    CallKind kind;
    bool time32;  // its timespec, timeval or time_t holds 32-bit fields (a 32-bit program's calls before
                  // time64)
};

// The call a seccomp stop is for, from its event message (the filter's
// SECCOMP_RET_DATA).
const TracedCall& traced_call(unsigned long event_message);

// The filter's program, for every instruction set the program may run; sleeps
// and clock reads only when the board's clock is virtual.
std::vector<sock_filter> syscall_filter(bool virtual_clock);

}  // namespace boardsim::registers
