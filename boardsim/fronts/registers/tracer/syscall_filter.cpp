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
    {"mmap", CallKind::ChangesMappings, false},                       // 4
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
};
constexpr uint16_t I386_ENTRY = 12, X32_ENTRY = 13, OTHER_ENTRY = 14;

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

// x86-64's x32 calls come by its own entry, their numbers marked.
constexpr uint32_t X32_SYSCALL_BIT = 0x40000000;

struct Table {
    uint32_t arch;
    std::span<const Numbered> calls;
    bool x32_marked;
};
// The board is built for x86-64 and ARM only; a call by any other
// architecture's entry is refused.
#if defined(__aarch64__)
constexpr Table TABLES[] = {{AUDIT_ARCH_AARCH64, AARCH64, false}, {AUDIT_ARCH_ARM, ARM, false}};
#elif defined(__arm__)
constexpr Table TABLES[] = {{AUDIT_ARCH_ARM, ARM, false}};
#else
constexpr Table TABLES[] = {{AUDIT_ARCH_X86_64, X86_64, true}};
#endif

sock_filter statement(uint16_t code, uint32_t k) { return BPF_STMT(code, k); }
sock_filter jump_if_equal(uint32_t k, uint8_t if_true, uint8_t if_false)
{
    return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, k, if_true, if_false);
}
sock_filter trace(uint16_t call) { return statement(BPF_RET | BPF_K, SECCOMP_RET_TRACE | call); }

}  // namespace

const TracedCall& traced_call(unsigned long event_message) { return CALLS[event_message % std::size(CALLS)]; }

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
        checks.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        // Past this table's checks when the architecture is another.
        program.push_back(jump_if_equal(table.arch, 0, static_cast<uint8_t>(checks.size() + 1)));
        program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        program.insert(program.end(), checks.begin(), checks.end());
    }
    program.push_back(jump_if_equal(AUDIT_ARCH_I386, 0, 1));
    program.push_back(trace(I386_ENTRY));
    program.push_back(trace(OTHER_ENTRY));
    return program;
}

}  // namespace boardsim::registers
