// SPDX-License-Identifier: GPL-3.0-or-later
// The system calls the board must see before they run, handed to it by a
// seccomp filter the program starts under: those that change what the
// program has mapped where (after which the board reads its mappings afresh),
// on the virtual clock the sleeps and the clock reads, which the board's
// clock serves, whatever comes by an entry of another instruction set, which
// the board refuses, the calls that hand the kernel arrays of buffers (whose
// buffers the board reads), io_uring's set-up, which the board refuses, and
// any other call with an argument (one of the registers it takes) holding an
// address in the window area, where the board places the stand-in's
// mappings: perhaps a register the kernel would access for the program; and
// those of the program's CPUs, which the board shares with it
// (shared_cpu.h). Every other call runs untraced: the stand-in is sealed, so
// no call can grow it.
#pragma once

#include <linux/filter.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace boardsim::registers {

enum class CallKind {
    Sleeps,           // nanosleep(request, remain)
    SleepsOnClock,    // clock_nanosleep(clock, flags, request, remain)
    ChangesMappings,  // munmap, mprotect, shmat, ...: seen again as it returns
    MovesMapping,     // mremap: as ChangesMappings, and a mapping of the stand-in kept in the window area
    ForeignEntry,     // a call by another instruction set's entry (x86-64's int 0x80, x32)
    ReadsClock,       // clock_gettime(clock, time)
    ReadsTimeOfDay,   // gettimeofday(time, zone)
    ReadsTime,        // time(seconds_or_null)
    MapsFile,         // mmap, mmap2: as ChangesMappings, and placed in the window area if of the stand-in
    WindowArgument,   // any other call with an argument holding an address in the window area
    OpensPath,        // open, openat: where the board serves the device tree elsewhere
    NamesBuffers,     // a call given an array of buffers (its shape: Buffers)
    SetsUpIoUring,    // io_uring_setup: the kernel reads the program's requests from its memory unseen
    ReadsCpus,        // sched_getaffinity(pid, size, mask): seen again as it returns
    ChoosesCpus,      // sched_setaffinity(pid, size, mask)
};

// Where a call that names buffers holds them.
enum class Buffers {
    None,
    Vectors,         // (fd, iovec array, count, ...): readv, writev, preadv, ..., vmsplice
    ProcessVectors,  // (pid, local iovecs, count, remote iovecs, count, flags): process_vm_readv, _writev
    Message,         // (fd, msghdr, flags): its name, its iovecs and its control buffer
    Messages,        // (fd, mmsghdr array, count, ...): sendmmsg, recvmmsg
    AioBlocks,       // (context, count, iocb pointers): io_submit
};

// Where the board places every mapping of the stand-in the program lets the
// kernel place, so that the filter sees a call handed an address in one: for
// a 64-bit program (on x86-64 where AddressSanitizer leaves memory to the
// program; on A64 within 39 bits, the smallest address space of its kernels)
// and for a 32-bit one (above a static program's heap, below its mappings).
struct WindowArea {
    uint64_t start, bytes;
};
#if defined(__x86_64__)
constexpr WindowArea WINDOW_AREA_64{0x200000000000, 0x40000000};
#else
constexpr WindowArea WINDOW_AREA_64{0x4000000000, 0x40000000};
#endif
constexpr WindowArea WINDOW_AREA_32{0x30000000, 0x4000000};

struct TracedCall {
    const char* name;  // for a foreign entry, which entry
    CallKind kind;
    bool time32;  // its timespec, timeval or time_t holds 32-bit fields (a 32-bit program's calls before
                  // time64)
    unsigned path_argument = 0;  // of a call that opens a path
    Buffers buffers = Buffers::None;
};

// The call a seccomp stop is for, from its event message (the filter's
// SECCOMP_RET_DATA).
const TracedCall& traced_call(unsigned long event_message);

// The calls by number, of a 64-bit program or a 32-bit one, as far as the
// board knows them: a call's name (empty where the number has none) and how
// many argument registers it takes. A call past them may take all six.
struct KnownCall {
    std::string_view name;
    unsigned registers;
};
const std::vector<KnownCall>& known_calls(bool wide);
// A call's name as the line naming it gives it, "write()" ("system call N"
// for a number unknown).
std::string call_name(bool wide, uint64_t nr);

// The filter's program, for every instruction set the program may run; sleeps
// and clock reads only when the board's clock is virtual, the opens only
// when the board turns paths of them.
std::vector<sock_filter> syscall_filter(bool virtual_clock, bool opens);

}  // namespace boardsim::registers
