// SPDX-License-Identifier: GPL-3.0-or-later
#include "syscall_filter.h"

#include <linux/audit.h>
#include <linux/seccomp.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace boardsim::registers {
namespace {

// The calls, one entry each: the index is the filter's SECCOMP_RET_DATA.
constexpr TracedCall CALLS[] = {
    {"nanosleep", CallKind::Sleeps, false},                           // 0
    {"clock_nanosleep", CallKind::SleepsOnClock, false},              // 1
    {"nanosleep", CallKind::Sleeps, true},                            // 2
    {"clock_nanosleep", CallKind::SleepsOnClock, true},               // 3
    {"mmap", CallKind::MapsFile, false},                              // 4
    {"munmap", CallKind::ChangesMappings, false},                     // 5
    {"mremap", CallKind::ChangesMappings, false},                     // 6
    {"mprotect", CallKind::ChangesMappings, false},                   // 7
    {"pkey_mprotect", CallKind::ChangesMappings, false},              // 8
    {"remap_file_pages", CallKind::ChangesMappings, false},           // 9
    {"shmat", CallKind::ChangesMappings, false},                      // 10
    {"shmdt", CallKind::ChangesMappings, false},                      // 11
    {"the i386 entry (int 0x80)", CallKind::ForeignEntry, false},     // 12
    {"the x32 entry", CallKind::ForeignEntry, false},                 // 13
    {"another architecture's entry", CallKind::ForeignEntry, false},  // 14
    {"clock_gettime", CallKind::ReadsClock, false},                   // 15
    {"clock_gettime", CallKind::ReadsClock, true},                    // 16
    {"gettimeofday", CallKind::ReadsTimeOfDay, false},                // 17
    {"gettimeofday", CallKind::ReadsTimeOfDay, true},                 // 18
    {"time", CallKind::ReadsTime, false},                             // 19
    {"time", CallKind::ReadsTime, true},                              // 20
    {"a call", CallKind::WindowArgument, false},                      // 21
    {"open", CallKind::OpensPath, false, 0},                          // 22
    {"openat", CallKind::OpensPath, false, 1},                        // 23
};
constexpr uint16_t I386_ENTRY = 12, X32_ENTRY = 13, OTHER_ENTRY = 14, WINDOW_ARGUMENT = 21;

// The calls the board's clock serves, traced only when it is virtual.
bool on_board_clock(const TracedCall& call)
{
    switch (call.kind) {
    case CallKind::Sleeps:
    case CallKind::SleepsOnClock:
    case CallKind::ReadsClock:
    case CallKind::ReadsTimeOfDay:
    case CallKind::ReadsTime:
        return true;
    default:
        return false;
    }
}

struct Numbered {
    uint32_t nr;
    uint16_t call;  // index in CALLS
};

// Each instruction set's own numbers (the kernel's unistd tables).
constexpr Numbered X86_64[] = {{35, 0},   {230, 1}, {9, 4},    {11, 5},  {25, 6},
                               {10, 7},   {329, 8}, {216, 9},  {30, 10}, {67, 11},
                               {228, 15}, {96, 17}, {201, 19}, {2, 22},  {257, 23}};
constexpr Numbered AARCH64[] = {{101, 0}, {115, 1},  {222, 4},  {215, 5},  {216, 6},  {226, 7}, {288, 8},
                                {234, 9}, {196, 10}, {197, 11}, {113, 15}, {169, 17}, {56, 23}};
// 32-bit ARM (EABI), also a 32-bit program on a 64-bit ARM kernel: time64
// beside the 32-bit timespec sleeps and clock reads.
constexpr Numbered ARM[] = {{162, 2},  {265, 3}, {407, 1}, {192, 4},  {91, 5},   {163, 6},
                            {125, 7},  {394, 8}, {253, 9}, {305, 10}, {306, 11}, {403, 15},
                            {263, 16}, {78, 18}, {13, 20}, {5, 22},   {322, 23}};

// The calls a program most likely hands a register, and which of their
// arguments are addresses for the kernel to read or write: those the filter
// compares with the window area (a call's other registers may hold anything).
struct Pointers {
    const char* name;
    uint32_t nr;
    uint8_t arguments;  // bit n: argument n
};
constexpr uint8_t ARG0 = 1, ARG1 = 2, ARG2 = 4;
constexpr Pointers X86_64_POINTERS[] = {{"read", 0, ARG1},
                                        {"write", 1, ARG1},
                                        {"pread64", 17, ARG1},
                                        {"pwrite64", 18, ARG1},
                                        {"readv", 19, ARG1},
                                        {"writev", 20, ARG1},
                                        {"ioctl", 16, ARG2},
                                        {"sendto", 44, ARG1},
                                        {"recvfrom", 45, ARG1},
                                        {"sendmsg", 46, ARG1},
                                        {"recvmsg", 47, ARG1},
                                        {"getrandom", 318, ARG0},
                                        {"openat", 257, ARG1},
                                        {"open", 2, ARG0},
                                        {"stat", 4, ARG0 | ARG1},
                                        {"fstat", 5, ARG1},
                                        {"newfstatat", 262, ARG1 | ARG2},
                                        {"futex", 202, ARG0}};
constexpr Pointers AARCH64_POINTERS[] = {
    {"read", 63, ARG1},     {"write", 64, ARG1},    {"pread64", 67, ARG1},
    {"pwrite64", 68, ARG1}, {"readv", 65, ARG1},    {"writev", 66, ARG1},
    {"ioctl", 29, ARG2},    {"sendto", 206, ARG1},  {"recvfrom", 207, ARG1},
    {"sendmsg", 211, ARG1}, {"recvmsg", 212, ARG1}, {"getrandom", 278, ARG0},
    {"openat", 56, ARG1},   {"fstat", 80, ARG1},    {"newfstatat", 79, ARG1 | ARG2},
    {"futex", 98, ARG0}};
constexpr Pointers ARM_POINTERS[] = {
    {"read", 3, ARG1},       {"write", 4, ARG1},         {"pread64", 180, ARG1},
    {"pwrite64", 181, ARG1}, {"readv", 145, ARG1},       {"writev", 146, ARG1},
    {"ioctl", 54, ARG2},     {"send", 289, ARG1},        {"sendto", 290, ARG1},
    {"recv", 291, ARG1},     {"recvfrom", 292, ARG1},    {"sendmsg", 296, ARG1},
    {"recvmsg", 297, ARG1},  {"getrandom", 384, ARG0},   {"openat", 322, ARG1},
    {"open", 5, ARG0},       {"fstat64", 197, ARG1},     {"fstatat64", 327, ARG1 | ARG2},
    {"futex", 240, ARG0},    {"futex_time64", 422, ARG0}};

// x86-64's x32 calls come by its own entry, their numbers marked.
constexpr uint32_t X32_SYSCALL_BIT = 0x40000000;

struct Table {
    uint32_t arch;
    std::span<const Numbered> calls;
    std::span<const Pointers> pointers;
    bool wide;  // 64-bit arguments
    bool x32_marked;
};
// The board is built for x86-64 and ARM only; a call by any other
// architecture's entry is refused.
#if defined(__aarch64__)
constexpr Table TABLES[] = {{AUDIT_ARCH_AARCH64, AARCH64, AARCH64_POINTERS, true, false},
                            {AUDIT_ARCH_ARM, ARM, ARM_POINTERS, false, false}};
#elif defined(__arm__)
constexpr Table TABLES[] = {{AUDIT_ARCH_ARM, ARM, ARM_POINTERS, false, false}};
#else
constexpr Table TABLES[] = {{AUDIT_ARCH_X86_64, X86_64, X86_64_POINTERS, true, true}};
#endif

// The 64-bit area is compared by its upper half, then its lower.
static_assert(static_cast<uint32_t>(WINDOW_AREA_64.start) == 0 && WINDOW_AREA_64.bytes <= UINT32_MAX);
static_assert(WINDOW_AREA_32.start + WINDOW_AREA_32.bytes <= UINT32_MAX);

sock_filter statement(uint16_t code, uint32_t k) { return BPF_STMT(code, k); }
sock_filter jump_if_equal(uint32_t k, uint8_t if_true, uint8_t if_false)
{
    return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, k, if_true, if_false);
}
sock_filter trace(uint16_t call) { return statement(BPF_RET | BPF_K, SECCOMP_RET_TRACE | call); }
sock_filter jump_if_at_least(uint32_t k, uint8_t if_true, uint8_t if_false)
{
    return BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, k, if_true, if_false);
}
sock_filter load_argument_word(unsigned n, bool upper)
{
    // The board's machines are little-endian: an argument's lower half first.
    return statement(BPF_LD | BPF_W | BPF_ABS, static_cast<uint32_t>(offsetof(seccomp_data, args) +
                                                                     n * sizeof(uint64_t) + (upper ? 4 : 0)));
}

// Handed to the board: the call, if one of its address arguments lies in the
// window area.
void check_window_arguments(std::vector<sock_filter>& checks, const Pointers& call, bool wide)
{
    std::vector<sock_filter> block;
    for (unsigned n = 0; n < 6; n++) {
        if (!(call.arguments & (1u << n)))
            continue;
        if (wide) {
            block.push_back(load_argument_word(n, true));
            block.push_back(jump_if_equal(static_cast<uint32_t>(WINDOW_AREA_64.start >> 32), 0, 3));
            block.push_back(load_argument_word(n, false));
            block.push_back(jump_if_at_least(static_cast<uint32_t>(WINDOW_AREA_64.bytes), 1, 0));
        } else {
            block.push_back(load_argument_word(n, false));
            block.push_back(jump_if_at_least(static_cast<uint32_t>(WINDOW_AREA_32.start), 0, 2));
            block.push_back(
                jump_if_at_least(static_cast<uint32_t>(WINDOW_AREA_32.start + WINDOW_AREA_32.bytes), 1, 0));
        }
        block.push_back(trace(WINDOW_ARGUMENT));
    }
    block.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    checks.push_back(jump_if_equal(call.nr, 0, static_cast<uint8_t>(block.size())));
    checks.insert(checks.end(), block.begin(), block.end());
}

}  // namespace

const TracedCall& traced_call(unsigned long event_message) { return CALLS[event_message % std::size(CALLS)]; }

std::string call_name(bool wide, uint64_t nr)
{
    for (const Table& table : TABLES)
        if (table.wide == wide)
            for (const Pointers& call : table.pointers)
                if (call.nr == nr)
                    return call.name;
    return {};
}

std::vector<sock_filter> syscall_filter(bool virtual_clock, bool opens)
{
    std::vector<sock_filter> program;
    program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    for (const Table& table : TABLES) {
        std::vector<sock_filter> checks;
        if (table.x32_marked) {
            checks.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, X32_SYSCALL_BIT, 0, 1));
            checks.push_back(trace(X32_ENTRY));
        }
        for (const Numbered& n : table.calls) {
            if ((on_board_clock(CALLS[n.call]) && !virtual_clock) ||
                (CALLS[n.call].kind == CallKind::OpensPath && !opens))
                continue;
            checks.push_back(jump_if_equal(n.nr, 0, 1));
            checks.push_back(trace(n.call));
        }
        for (const Pointers& call : table.pointers)
            check_window_arguments(checks, call, table.wide);
        checks.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        // Past this table's checks when the architecture is another.
        program.push_back(jump_if_equal(table.arch, 1, 0));
        program.push_back(BPF_STMT(BPF_JMP | BPF_JA, static_cast<uint32_t>(checks.size() + 1)));
        program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        program.insert(program.end(), checks.begin(), checks.end());
    }
    program.push_back(jump_if_equal(AUDIT_ARCH_I386, 0, 1));
    program.push_back(trace(I386_ENTRY));
    program.push_back(trace(OTHER_ENTRY));
    return program;
}

}  // namespace boardsim::registers
