// SPDX-License-Identifier: GPL-3.0-or-later
#include "tracee_memory.h"

#include <sys/uio.h>

#include <bit>

namespace boardsim::registers {

size_t read_memory(pid_t tid, uint64_t address, void* into, size_t size)
{
    iovec local{into, size};
    iovec remote{std::bit_cast<void*>(static_cast<uintptr_t>(address)), size};
    const ssize_t got = process_vm_readv(tid, &local, 1, &remote, 1, 0);
    return got < 0 ? 0 : static_cast<size_t>(got);
}

bool write_memory(pid_t tid, uint64_t address, const void* from, size_t size)
{
    iovec local{const_cast<void*>(from), size};
    iovec remote{std::bit_cast<void*>(static_cast<uintptr_t>(address)), size};
    return process_vm_writev(tid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

}  // namespace boardsim::registers
