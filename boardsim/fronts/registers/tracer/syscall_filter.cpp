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
    {"write", CallKind::WritesFdArg0, false},                // 0
    {"pwrite64", CallKind::WritesFdArg0, false},             // 1
    {"writev", CallKind::WritesFdArg0, false},               // 2
    {"pwritev", CallKind::WritesFdArg0, false},              // 3
    {"pwritev2", CallKind::WritesFdArg0, false},             // 4
    {"ftruncate", CallKind::WritesFdArg0, false},            // 5
    {"fallocate", CallKind::WritesFdArg0, false},            // 6
    {"sendfile", CallKind::WritesFdArg0, false},             // 7
    {"splice", CallKind::WritesFdArg2, false},               // 8
    {"copy_file_range", CallKind::WritesFdArg2, false},      // 9
    {"truncate", CallKind::TruncatesPath, false},            // 10
    {"nanosleep", CallKind::Sleeps, false},                  // 11
    {"clock_nanosleep", CallKind::SleepsOnClock, false},     // 12
    {"nanosleep", CallKind::Sleeps, true},                   // 13
    {"clock_nanosleep", CallKind::SleepsOnClock, true},      // 14
    {"mmap", CallKind::ChangesMappings, false},              // 15
    {"munmap", CallKind::ChangesMappings, false},            // 16
    {"mremap", CallKind::ChangesMappings, false},            // 17
    {"mprotect", CallKind::ChangesMappings, false},          // 18
    {"pkey_mprotect", CallKind::ChangesMappings, false},     // 19
    {"remap_file_pages", CallKind::ChangesMappings, false},  // 20
    {"shmat", CallKind::ChangesMappings, false},             // 21
    {"shmdt", CallKind::ChangesMappings, false},             // 22
};

bool sleeps(const TracedCall& call)
{
    return call.kind == CallKind::Sleeps || call.kind == CallKind::SleepsOnClock;
}

struct Numbered {
    uint32_t nr;
    uint16_t call;  // index in CALLS
};

// Each instruction set's own numbers (the kernel's unistd tables).
constexpr Numbered X86_64[] = {{1, 0},   {18, 1},  {20, 2},  {296, 3},  {328, 4},  {77, 5},   {285, 6},
                               {40, 7},  {275, 8}, {326, 9}, {76, 10},  {35, 11},  {230, 12}, {9, 15},
                               {11, 16}, {25, 17}, {10, 18}, {329, 19}, {216, 20}, {30, 21},  {67, 22}};
constexpr Numbered AARCH64[] = {{64, 0},   {68, 1},   {66, 2},   {70, 3},   {287, 4},  {46, 5},   {47, 6},
                                {71, 7},   {76, 8},   {285, 9},  {45, 10},  {101, 11}, {115, 12}, {222, 15},
                                {215, 16}, {216, 17}, {226, 18}, {288, 19}, {234, 20}, {196, 21}, {197, 22}};
// 32-bit ARM (EAbI), also a 32-bit program on a 64-bit ARM kernel: the 64-bit
// variants of the file calls, and time64 beside the 32-bit timespec sleeps.
constexpr Numbered ARM[] = {{4, 0},    {181, 1},  {146, 2},  {362, 3},  {393, 4}, {93, 5},   {194, 5},
                            {352, 6},  {187, 7},  {239, 7},  {340, 8},  {391, 9}, {92, 10},  {193, 10},
                            {162, 13}, {265, 14}, {407, 12}, {192, 15}, {91, 16}, {163, 17}, {125, 18},
                            {394, 19}, {253, 20}, {305, 21}, {306, 22}};

struct Table {
    uint32_t arch;
    std::span<const Numbered> calls;
};
// The board is built for x86-64 and ARM only.
#if defined(__aarch64__)
constexpr Table TABLES[] = {{AUDIT_ARCH_AARCH64, AARCH64}, {AUDIT_ARCH_ARM, ARM}};
#elif defined(__arm__)
constexpr Table TABLES[] = {{AUDIT_ARCH_ARM, ARM}};
#else
constexpr Table TABLES[] = {{AUDIT_ARCH_X86_64, X86_64}};
#endif

sock_filter statement(uint16_t code, uint32_t k) { return BPF_STMT(code, k); }
sock_filter jump_if_equal(uint32_t k, uint8_t if_true, uint8_t if_false)
{
    return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, k, if_true, if_false);
}

}  // namespace

const TracedCall& traced_call(unsigned long event_message) { return CALLS[event_message % std::size(CALLS)]; }

std::vector<sock_filter> syscall_filter(bool virtual_clock)
{
    std::vector<sock_filter> program;
    program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    for (const Table& table : TABLES) {
        std::vector<sock_filter> checks;
        for (const Numbered& n : table.calls) {
            if (sleeps(CALLS[n.call]) && !virtual_clock)
                continue;
            checks.push_back(jump_if_equal(n.nr, 0, 1));
            checks.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_TRACE | n.call));
        }
        checks.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        // Past this table's checks when the architecture is another.
        program.push_back(jump_if_equal(table.arch, 0, static_cast<uint8_t>(checks.size() + 1)));
        program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        program.insert(program.end(), checks.begin(), checks.end());
    }
    program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return program;
}

}  // namespace boardsim::registers
