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
constexpr Numbered X86_64[] = {{35, 0},  {230, 1}, {9, 4},   {11, 5},   {25, 6},  {10, 7},  {329, 8},
                               {216, 9}, {30, 10}, {67, 11}, {228, 15}, {96, 17}, {201, 19}};
constexpr Numbered AARCH64[] = {{101, 0}, {115, 1}, {222, 4},  {215, 5},  {216, 6},  {226, 7},
                                {288, 8}, {234, 9}, {196, 10}, {197, 11}, {113, 15}, {169, 17}};
// 32-bit ARM (EABI), also a 32-bit program on a 64-bit ARM kernel: time64
// beside the 32-bit timespec sleeps and clock reads.
constexpr Numbered ARM[] = {{162, 2},  {265, 3},  {407, 1},  {192, 4}, {91, 5},
                            {163, 6},  {125, 7},  {394, 8},  {253, 9}, {305, 10},
                            {306, 11}, {403, 15}, {263, 16}, {78, 18}, {13, 20}};

// The calls a program most likely hands a register, and which of their
// arguments are addresses for the kernel to read or write: those the filter
// compares with the window area (a call's other registers may hold anything).
struct Pointers {
    uint32_t nr;
    const char* name;
    uint8_t arguments;  // bit n: argument n
};
constexpr uint8_t ARG0 = 1, ARG1 = 2, ARG2 = 4;
constexpr Pointers X86_64_POINTERS[] = {{0, "read", ARG1},
                                        {1, "write", ARG1},
                                        {17, "pread64", ARG1},
                                        {18, "pwrite64", ARG1},
                                        {19, "readv", ARG1},
                                        {20, "writev", ARG1},
                                        {16, "ioctl", ARG2},
                                        {44, "sendto", ARG1},
                                        {45, "recvfrom", ARG1},
                                        {46, "sendmsg", ARG1},
                                        {47, "recvmsg", ARG1},
                                        {318, "getrandom", ARG0},
                                        {257, "openat", ARG1},
                                        {2, "open", ARG0},
                                        {4, "stat", ARG0 | ARG1},
                                        {5, "fstat", ARG1},
                                        {262, "newfstatat", ARG1 | ARG2},
                                        {202, "futex", ARG0}};
constexpr Pointers AARCH64_POINTERS[] = {
    {63, "read", ARG1},     {64, "write", ARG1},    {67, "pread64", ARG1},
    {68, "pwrite64", ARG1}, {65, "readv", ARG1},    {66, "writev", ARG1},
    {29, "ioctl", ARG2},    {206, "sendto", ARG1},  {207, "recvfrom", ARG1},
    {211, "sendmsg", ARG1}, {212, "recvmsg", ARG1}, {278, "getrandom", ARG0},
    {56, "openat", ARG1},   {80, "fstat", ARG1},    {79, "newfstatat", ARG1 | ARG2},
    {98, "futex", ARG0}};
constexpr Pointers ARM_POINTERS[] = {
    {3, "read", ARG1},       {4, "write", ARG1},         {180, "pread64", ARG1},
    {181, "pwrite64", ARG1}, {145, "readv", ARG1},       {146, "writev", ARG1},
    {54, "ioctl", ARG2},     {289, "send", ARG1},        {290, "sendto", ARG1},
    {291, "recv", ARG1},     {292, "recvfrom", ARG1},    {296, "sendmsg", ARG1},
    {297, "recvmsg", ARG1},  {384, "getrandom", ARG0},   {322, "openat", ARG1},
    {5, "open", ARG0},       {197, "fstat64", ARG1},     {327, "fstatat64", ARG1 | ARG2},
    {240, "futex", ARG0},    {422, "futex_time64", ARG0}};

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

std::vector<sock_filter> syscall_filter(bool virtual_clock)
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
            if (on_board_clock(CALLS[n.call]) && !virtual_clock)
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
