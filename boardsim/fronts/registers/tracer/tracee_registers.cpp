// SPDX-License-Identifier: GPL-3.0-or-later
#include "tracee_registers.h"

#include <elf.h>
#include <sys/ptrace.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace boardsim::registers {
namespace {

// Room for the largest register set a tracee may give.
constexpr size_t LARGEST_SET =
    std::max({sizeof(mmio::X86_64Registers), sizeof(mmio::A64Registers), sizeof(mmio::A32Registers)});

template <typename Set> TraceeRegisters::Set as(const void* bytes)
{
    Set set;
    std::memcpy(&set, bytes, sizeof set);
    return set;
}

[[noreturn]] void ptrace_failed(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

void set_regset(pid_t tid, int type, void* data, size_t size)
{
    iovec io{data, size};
    if (ptrace(PTRACE_SETREGSET, tid, static_cast<long>(type), &io) != 0)
        ptrace_failed("PTRACE_SETREGSET");
}

// A64 and 32-bit ARM: the system call number lives apart from the registers.
[[maybe_unused]] void skip_arm_syscall(pid_t tid)
{
#if defined(__aarch64__)
    int number = -1;
    set_regset(tid, NT_ARM_SYSTEM_CALL, &number, sizeof number);
#elif defined(__arm__)
    constexpr int PTRACE_SET_SYSCALL_REQUEST = 23;
    if (ptrace(static_cast<__ptrace_request>(PTRACE_SET_SYSCALL_REQUEST), tid, nullptr, -1) != 0)
        ptrace_failed("PTRACE_SET_SYSCALL");
#else
    (void)tid;
#endif
}

}  // namespace

std::optional<TraceeRegisters> TraceeRegisters::fetch(pid_t tid)
{
    alignas(8) std::array<uint8_t, LARGEST_SET> bytes{};
    iovec io{bytes.data(), bytes.size()};
    if (ptrace(PTRACE_GETREGSET, tid, static_cast<long>(NT_PRSTATUS), &io) != 0)
        ptrace_failed("PTRACE_GETREGSET");
#if defined(__x86_64__)
    if (io.iov_len == sizeof(mmio::X86_64Registers))
        return TraceeRegisters(as<mmio::X86_64Registers>(bytes.data()));
#elif defined(__aarch64__)
    if (io.iov_len == sizeof(mmio::A64Registers))
        return TraceeRegisters(as<mmio::A64Registers>(bytes.data()));
#endif
#if defined(__aarch64__) || defined(__arm__)
    if (io.iov_len == sizeof(mmio::A32Registers))
        return TraceeRegisters(as<mmio::A32Registers>(bytes.data()));
#endif
    return std::nullopt;
}

void TraceeRegisters::store(pid_t tid) const
{
    std::visit([tid](auto copy) { set_regset(tid, NT_PRSTATUS, &copy, sizeof copy); }, set_);
}

uint64_t TraceeRegisters::pc() const
{
    struct {
        uint64_t operator()(const mmio::X86_64Registers& r) const { return r.rip; }
        uint64_t operator()(const mmio::A64Registers& r) const { return r.pc; }
        uint64_t operator()(const mmio::A32Registers& r) const { return r.r[15]; }
    } pc_of;
    return std::visit(pc_of, set_);
}

uint64_t TraceeRegisters::stack_pointer() const
{
    struct {
        uint64_t operator()(const mmio::X86_64Registers& r) const { return r.rsp; }
        uint64_t operator()(const mmio::A64Registers& r) const { return r.sp; }
        uint64_t operator()(const mmio::A32Registers& r) const { return r.r[13]; }
    } sp_of;
    return std::visit(sp_of, set_);
}

uint64_t TraceeRegisters::syscall_argument(unsigned n) const
{
    struct {
        unsigned n;
        uint64_t operator()(const mmio::X86_64Registers& r) const
        {
            const uint64_t args[] = {r.rdi, r.rsi, r.rdx, r.r10, r.r8, r.r9};
            return args[n];
        }
        uint64_t operator()(const mmio::A64Registers& r) const { return r.x[n]; }
        uint64_t operator()(const mmio::A32Registers& r) const { return r.r[n]; }
    } argument_of{n};
    return std::visit(argument_of, set_);
}

uint64_t TraceeRegisters::syscall_number() const
{
    struct {
        uint64_t operator()(const mmio::X86_64Registers& r) const { return r.orig_rax; }
        uint64_t operator()(const mmio::A64Registers& r) const { return r.x[8]; }
        uint64_t operator()(const mmio::A32Registers& r) const { return r.r[7]; }  // EABI
    } number_of;
    return std::visit(number_of, set_);
}

void TraceeRegisters::set_syscall_argument(unsigned n, uint64_t value)
{
    struct {
        unsigned n;
        uint64_t value;
        void operator()(mmio::X86_64Registers& r) const
        {
            uint64_t* args[] = {&r.rdi, &r.rsi, &r.rdx, &r.r10, &r.r8, &r.r9};
            *args[n] = value;
        }
        void operator()(mmio::A64Registers& r) const { r.x[n] = value; }
        void operator()(mmio::A32Registers& r) const { r.r[n] = static_cast<uint32_t>(value); }
    } setting{n, value};
    std::visit(setting, set_);
}

void TraceeRegisters::skip_syscall(pid_t tid, int64_t result)
{
    struct {
        int64_t result;
        void operator()(mmio::X86_64Registers& r) const
        {
            r.orig_rax = UINT64_MAX;  // -1: no call
            r.rax = static_cast<uint64_t>(result);
        }
        void operator()(mmio::A64Registers& r) const { r.x[0] = static_cast<uint64_t>(result); }
        void operator()(mmio::A32Registers& r) const { r.r[0] = static_cast<uint32_t>(result); }
    } returning{result};
    std::visit(returning, set_);
    store(tid);
    if (!std::holds_alternative<mmio::X86_64Registers>(set_))
        skip_arm_syscall(tid);
}

}  // namespace boardsim::registers
