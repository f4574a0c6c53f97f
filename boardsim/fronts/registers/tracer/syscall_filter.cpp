// SPDX-License-Identifier: GPL-3.0-or-later
#include "syscall_filter.h"

#include <linux/audit.h>
#include <linux/seccomp.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace boardsim::registers {
namespace {

// The calls, one entry each: the index is the filter's SECCOMP_RET_DATA.
constexpr TracedCall CALLS[] = {
    {"nanosleep", CallKind::Sleeps, false},                                            // 0
    {"clock_nanosleep", CallKind::SleepsOnClock, false},                               // 1
    {"nanosleep", CallKind::Sleeps, true},                                             // 2
    {"clock_nanosleep", CallKind::SleepsOnClock, true},                                // 3
    {"mmap", CallKind::MapsFile, false},                                               // 4
    {"munmap", CallKind::ChangesMappings, false},                                      // 5
    {"mremap", CallKind::MovesMapping, false},                                         // 6
    {"mprotect", CallKind::ChangesMappings, false},                                    // 7
    {"pkey_mprotect", CallKind::ChangesMappings, false},                               // 8
    {"remap_file_pages", CallKind::ChangesMappings, false},                            // 9
    {"shmat", CallKind::ChangesMappings, false},                                       // 10
    {"shmdt", CallKind::ChangesMappings, false},                                       // 11
    {"the i386 entry (int 0x80)", CallKind::ForeignEntry, false},                      // 12
    {"the x32 entry", CallKind::ForeignEntry, false},                                  // 13
    {"another architecture's entry", CallKind::ForeignEntry, false},                   // 14
    {"clock_gettime", CallKind::ReadsClock, false},                                    // 15
    {"clock_gettime", CallKind::ReadsClock, true},                                     // 16
    {"gettimeofday", CallKind::ReadsTimeOfDay, false},                                 // 17
    {"gettimeofday", CallKind::ReadsTimeOfDay, true},                                  // 18
    {"time", CallKind::ReadsTime, false},                                              // 19
    {"time", CallKind::ReadsTime, true},                                               // 20
    {"a call", CallKind::WindowArgument, false},                                       // 21
    {"open", CallKind::OpensPath, false, 0},                                           // 22
    {"openat", CallKind::OpensPath, false, 1},                                         // 23
    {"readv", CallKind::NamesBuffers, false, 0, Buffers::Vectors},                     // 24
    {"writev", CallKind::NamesBuffers, false, 0, Buffers::Vectors},                    // 25
    {"preadv", CallKind::NamesBuffers, false, 0, Buffers::Vectors},                    // 26
    {"pwritev", CallKind::NamesBuffers, false, 0, Buffers::Vectors},                   // 27
    {"preadv2", CallKind::NamesBuffers, false, 0, Buffers::Vectors},                   // 28
    {"pwritev2", CallKind::NamesBuffers, false, 0, Buffers::Vectors},                  // 29
    {"vmsplice", CallKind::NamesBuffers, false, 0, Buffers::Vectors},                  // 30
    {"process_vm_readv", CallKind::NamesBuffers, false, 0, Buffers::ProcessVectors},   // 31
    {"process_vm_writev", CallKind::NamesBuffers, false, 0, Buffers::ProcessVectors},  // 32
    {"sendmsg", CallKind::NamesBuffers, false, 0, Buffers::Message},                   // 33
    {"recvmsg", CallKind::NamesBuffers, false, 0, Buffers::Message},                   // 34
    {"sendmmsg", CallKind::NamesBuffers, false, 0, Buffers::Messages},                 // 35
    {"recvmmsg", CallKind::NamesBuffers, false, 0, Buffers::Messages},                 // 36
    {"recvmmsg_time64", CallKind::NamesBuffers, false, 0, Buffers::Messages},          // 37
    {"io_submit", CallKind::NamesBuffers, false, 0, Buffers::AioBlocks},               // 38
    {"io_uring_setup", CallKind::SetsUpIoUring, false},                                // 39
    {"sched_getaffinity", CallKind::ReadsCpus, false},                                 // 40
    {"sched_setaffinity", CallKind::ChoosesCpus, false},                               // 41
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
constexpr Numbered X86_64[] = {{35, 0},   {230, 1},  {9, 4},    {11, 5},   {25, 6},   {10, 7},   {329, 8},
                               {216, 9},  {30, 10},  {67, 11},  {228, 15}, {96, 17},  {201, 19}, {2, 22},
                               {257, 23}, {19, 24},  {20, 25},  {295, 26}, {296, 27}, {327, 28}, {328, 29},
                               {278, 30}, {310, 31}, {311, 32}, {46, 33},  {47, 34},  {307, 35}, {299, 36},
                               {209, 38}, {425, 39}, {204, 40}, {203, 41}};
constexpr Numbered AARCH64[] = {{101, 0},  {115, 1},  {222, 4},  {215, 5},  {216, 6},  {226, 7},
                                {288, 8},  {234, 9},  {196, 10}, {197, 11}, {113, 15}, {169, 17},
                                {56, 23},  {65, 24},  {66, 25},  {69, 26},  {70, 27},  {286, 28},
                                {287, 29}, {75, 30},  {270, 31}, {271, 32}, {211, 33}, {212, 34},
                                {269, 35}, {243, 36}, {2, 38},   {425, 39}, {123, 40}, {122, 41}};
// 32-bit ARM (EABI), also a 32-bit program on a 64-bit ARM kernel: time64
// beside the 32-bit timespec sleeps and clock reads.
constexpr Numbered ARM[] = {{162, 2},  {265, 3},  {407, 1},  {192, 4},  {91, 5},   {163, 6},  {125, 7},
                            {394, 8},  {253, 9},  {305, 10}, {306, 11}, {403, 15}, {263, 16}, {78, 18},
                            {13, 20},  {5, 22},   {322, 23}, {145, 24}, {146, 25}, {361, 26}, {362, 27},
                            {392, 28}, {393, 29}, {343, 30}, {376, 31}, {377, 32}, {296, 33}, {297, 34},
                            {374, 35}, {365, 36}, {417, 37}, {246, 38}, {425, 39}, {242, 40}, {241, 41}};

// The calls whose arguments the kernel does not use as the call returns:
// those that never return (exit) or that put back the registers of the code
// a signal interrupted (sigreturn).
constexpr uint32_t X86_64_ARGUMENTS_UNUSED[] = {15, 60, 231};
constexpr uint32_t AARCH64_ARGUMENTS_UNUSED[] = {93, 94, 139};
constexpr uint32_t ARM_ARGUMENTS_UNUSED[] = {1, 119, 173, 248};

// x86-64's x32 calls come by its own entry, their numbers marked.
constexpr uint32_t X32_SYSCALL_BIT = 0x40000000;

struct Table {
    uint32_t arch;
    std::span<const Numbered> calls;
    std::span<const uint32_t> arguments_unused;
    bool wide;  // 64-bit arguments
    bool x32_marked;
};
// The board is built for x86-64 and ARM only; a call by any other
// architecture's entry is refused.
#if defined(__aarch64__)
constexpr Table TABLES[] = {{AUDIT_ARCH_AARCH64, AARCH64, AARCH64_ARGUMENTS_UNUSED, true, false},
                            {AUDIT_ARCH_ARM, ARM, ARM_ARGUMENTS_UNUSED, false, false}};
#elif defined(__arm__)
constexpr Table TABLES[] = {{AUDIT_ARCH_ARM, ARM, ARM_ARGUMENTS_UNUSED, false, false}};
#else
constexpr Table TABLES[] = {{AUDIT_ARCH_X86_64, X86_64, X86_64_ARGUMENTS_UNUSED, true, true}};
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

// The numbers from first on, up to the next span's, whose calls take as many
// argument registers.
struct Span {
    uint32_t first;
    unsigned registers;
};

std::vector<Span> spans(const Table& table)
{
    const std::vector<KnownCall>& calls = known_calls(table.wide);
    std::vector<Span> spans;
    for (uint32_t nr = 0; nr <= calls.size(); nr++) {
        const bool none = std::find(table.arguments_unused.begin(), table.arguments_unused.end(), nr) !=
                          table.arguments_unused.end();
        const unsigned registers = none ? 0 : nr < calls.size() ? calls[nr].registers : 6;
        if (spans.empty() || spans.back().registers != registers)
            spans.push_back({nr, registers});
    }
    return spans;
}

sock_filter jump(uint32_t offset) { return BPF_STMT(BPF_JMP | BPF_JA, offset); }

// A tree of comparisons of the call's number (in the accumulator), down to
// its span: there a jump, to be aimed at the checks of the span's registers
// (the leaves: where each is, and the span's registers).
std::vector<std::pair<size_t, unsigned>> find_span(std::vector<sock_filter>& checks,
                                                   const std::vector<Span>& spans)
{
    std::vector<std::pair<size_t, unsigned>> leaves;
    // The subtrees still to lay down, each with the jump to aim at it; the
    // lower half of a comparison follows it, the upper comes after.
    struct Subtree {
        size_t from, to;
        std::optional<size_t> aimed_by;
    };
    std::vector<Subtree> left{{0, spans.size(), std::nullopt}};
    while (!left.empty()) {
        const Subtree subtree = left.back();
        left.pop_back();
        if (subtree.aimed_by)
            checks[*subtree.aimed_by].k = static_cast<uint32_t>(checks.size() - *subtree.aimed_by - 1);
        if (subtree.to - subtree.from == 1) {
            leaves.emplace_back(checks.size(), spans[subtree.from].registers);
            checks.push_back(jump(0));
            continue;
        }
        const size_t half = (subtree.from + subtree.to) / 2;
        checks.push_back(jump_if_at_least(spans[half].first, 0, 1));
        left.push_back({half, subtree.to, checks.size()});
        checks.push_back(jump(0));
        left.push_back({subtree.from, half, std::nullopt});
    }
    return leaves;
}

// Handed to the board: any other call, if one of the argument registers it
// takes holds an address in the window area. A call taking n of them starts
// at the nth check from the end, the sixth register's first.
void check_window_arguments(std::vector<sock_filter>& checks, const Table& table)
{
    const std::vector<std::pair<size_t, unsigned>> leaves = find_span(checks, spans(table));
    std::array<size_t, 7> from{};
    for (unsigned n = 6; n > 0; n--) {
        from[n] = checks.size();
        const unsigned argument = n - 1;
        if (table.wide) {
            checks.push_back(load_argument_word(argument, true));
            checks.push_back(jump_if_equal(static_cast<uint32_t>(WINDOW_AREA_64.start >> 32), 0, 3));
            checks.push_back(load_argument_word(argument, false));
            checks.push_back(jump_if_at_least(static_cast<uint32_t>(WINDOW_AREA_64.bytes), 1, 0));
        } else {
            checks.push_back(load_argument_word(argument, false));
            checks.push_back(jump_if_at_least(static_cast<uint32_t>(WINDOW_AREA_32.start), 0, 2));
            checks.push_back(
                jump_if_at_least(static_cast<uint32_t>(WINDOW_AREA_32.start + WINDOW_AREA_32.bytes), 1, 0));
        }
        checks.push_back(trace(WINDOW_ARGUMENT));
    }
    from[0] = checks.size();
    checks.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    for (const auto& [at, registers] : leaves)
        checks[at].k = static_cast<uint32_t>(from[registers] - at - 1);
}

}  // namespace

const TracedCall& traced_call(unsigned long event_message) { return CALLS[event_message % std::size(CALLS)]; }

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
        check_window_arguments(checks, table);
        // Past this table's checks when the architecture is another.
        program.push_back(jump_if_equal(table.arch, 1, 0));
        program.push_back(jump(static_cast<uint32_t>(checks.size() + 1)));
        program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        program.insert(program.end(), checks.begin(), checks.end());
    }
    program.push_back(jump_if_equal(AUDIT_ARCH_I386, 0, 1));
    program.push_back(trace(I386_ENTRY));
    program.push_back(trace(OTHER_ENTRY));
    return program;
}

}  // namespace boardsim::registers
