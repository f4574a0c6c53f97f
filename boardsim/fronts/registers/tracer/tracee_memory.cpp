// SPDX-License-Identifier: GPL-3.0-or-later
#include "tracee_memory.h"

#include <sys/uio.h>

#include <algorithm>
#include <bit>

namespace boardsim::registers {

size_t read_memory(pid_t tid, uint64_t address, void* into, size_t size)
{
    // Split where a page ends: a read stops at the first piece it cannot
    // make, so what lies before an unmapped page is still read.
    constexpr uint64_t PAGE = 4096;
    const size_t first = static_cast<size_t>(std::min<uint64_t>(size, PAGE - address % PAGE));
    iovec local{into, size};
    iovec remote[2] = {{std::bit_cast<void*>(static_cast<uintptr_t>(address)), first},
                       {std::bit_cast<void*>(static_cast<uintptr_t>(address + first)), size - first}};
    const ssize_t got = process_vm_readv(tid, &local, 1, remote, first < size ? 2 : 1, 0);
    return got < 0 ? 0 : static_cast<size_t>(got);
}

bool write_memory(pid_t tid, uint64_t address, const void* from, size_t size)
{
    iovec local{const_cast<void*>(from), size};
    iovec remote{std::bit_cast<void*>(static_cast<uintptr_t>(address)), size};
    return process_vm_writev(tid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

}  // namespace boardsim::registers
