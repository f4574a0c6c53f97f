// SPDX-License-Identifier: GPL-3.0-or-later
// A traced thread group's address space as the board needs it: where the
// stand-in is mapped (each access is served as what its address holds), and
// the text whose instructions it may keep by address rather than read again
// at each access. Read from /proc/PID/maps; the tracer reads it afresh
// whenever the program's mappings may have changed.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace boardsim::registers {

// The bytes at a program counter, as many as an instruction there may have.
struct InstructionBytes {
    std::array<uint8_t, 15> bytes{};
    size_t size = 0;  // fewer where the rest is unreadable
};

class AddressSpace {
public:
    struct Region {
        uint64_t start, end, offset;
        bool shared;  // MAP_SHARED, as the Pi's registers are mapped
    };

    // The thread's mappings, read now, at the tracer's count of mapping
    // changes `generation`; the instructions kept are forgotten.
    void read(pid_t tid, dev_t stand_in_device, ino_t stand_in_inode, unsigned long long generation);
    unsigned long long generation() const { return generation_; }
    // The first mapping of the stand-in that holds any of the bytes from
    // address, if one does; and all of them.
    const Region* stand_in_region(uint64_t address, uint64_t bytes) const;
    const std::vector<Region>& stand_in_regions() const { return stand_in_; }
    // Up to `size` bytes at pc: those kept, where the text cannot have
    // changed since they were read (no mapping of it is writable), else read
    // from the thread's memory.
    const InstructionBytes& instruction(pid_t tid, uint64_t pc, size_t size);

private:
    struct Range {
        uint64_t start, end;
    };
    unsigned long long generation_ = 0;  // 0: never read
    std::vector<Region> stand_in_;
    std::vector<Range> text_;  // executable, and writable through no mapping of this space
    std::unordered_map<uint64_t, InstructionBytes> kept_;
    InstructionBytes read_now_;
};

}  // namespace boardsim::registers
