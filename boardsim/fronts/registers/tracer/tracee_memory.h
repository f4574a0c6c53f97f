// SPDX-License-Identifier: GPL-3.0-or-later
// A traced program's memory, as the tracer reads and writes it: only what
// the program itself could, so a bad pointer of its own is its fault.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace boardsim::registers {

// Bytes of the tracee's memory; fewer where the rest is unreadable.
size_t read_memory(pid_t tid, uint64_t address, void* into, size_t size);
// Whether all the bytes were written (its pages mapped and writable).
bool write_memory(pid_t tid, uint64_t address, const void* from, size_t size);

}  // namespace boardsim::registers
