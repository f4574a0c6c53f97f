// SPDX-License-Identifier: GPL-3.0-or-later
#include "address_space.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <utility>

#include "tracee_memory.h"

namespace boardsim::registers {

void AddressSpace::read(pid_t tid, dev_t stand_in_device, ino_t stand_in_inode, unsigned long long generation)
{
    generation_ = generation;
    struct Line {
        Range range;
        uint64_t offset;
        std::string perms;
        std::pair<dev_t, unsigned long long> file;
    };
    std::vector<Line> lines;
    std::ifstream maps("/proc/" + std::to_string(tid) + "/maps");
    for (std::string text; std::getline(maps, text);) {
        unsigned long long start, end, offset, inode;
        unsigned major_number, minor_number;
        char perms[8];
        if (std::sscanf(text.c_str(), "%llx-%llx %7s %llx %x:%x %llu", &start, &end, perms, &offset,
                        &major_number, &minor_number, &inode) == 7)
            lines.push_back({{start, end}, offset, perms, {makedev(major_number, minor_number), inode}});
    }
    // Text is kept only where nothing but a call that changes the mappings
    // can change it: not writable, nor its file written through another
    // mapping of it.
    std::set<std::pair<dev_t, unsigned long long>> written;
    for (const Line& line : lines)
        if (line.perms[1] == 'w' && line.perms[3] == 's')
            written.insert(line.file);
    stand_in_.clear();
    text_.clear();
    kept_.clear();
    for (const Line& line : lines) {
        // No file has inode 0: without a stand-in, nothing is one.
        if (stand_in_inode != 0 &&
            line.file == std::pair<dev_t, unsigned long long>{stand_in_device, stand_in_inode})
            stand_in_.push_back({line.range.start, line.range.end, line.offset, line.perms[3] == 's'});
        else if (line.perms[2] == 'x' && line.perms[1] != 'w' &&
                 (line.file.second == 0 || !written.count(line.file)))
            text_.push_back(line.range);
    }
}

const AddressSpace::Region* AddressSpace::stand_in_region(uint64_t address, uint64_t bytes) const
{
    for (const Region& r : stand_in_)
        if (bytes > 0 && (address >= r.start ? address < r.end : r.start - address < bytes))
            return &r;
    return nullptr;
}

const InstructionBytes& AddressSpace::instruction(pid_t tid, uint64_t pc, size_t size)
{
    if (const auto kept = kept_.find(pc); kept != kept_.end() && kept->second.size >= size)
        return kept->second;
    read_now_ = {};
    read_now_.size = read_memory(tid, pc, read_now_.bytes.data(), std::min(size, read_now_.bytes.size()));
    const bool unchanging = std::any_of(text_.begin(), text_.end(), [&](const Range& text) {
        return pc >= text.start && pc + read_now_.size <= text.end;
    });
    if (!unchanging || read_now_.size == 0)
        return read_now_;
    return kept_[pc] = read_now_;
}

}  // namespace boardsim::registers
