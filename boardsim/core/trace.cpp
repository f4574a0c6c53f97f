// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace.h"

namespace boardsim {

Trace Trace::to_file(const std::string& path)
{
    Trace trace;
    trace.file_ = RecordFile("trace", path);
    return trace;
}

Trace Trace::in_memory()
{
    Trace trace;
    trace.memory_ = true;
    return trace;
}

void Trace::emit(uint64_t t_ns, const char* ev, Event fields)
{
    Event event = {{"t_us", t_ns / 1000}, {"ev", ev}};
    for (auto& [key, value] : fields.items())
        event[key] = std::move(value);
    if (file_.is_open()) {
        std::string line = event.dump();
        line += '\n';
        file_.append(line);
    }
    if (memory_)
        events_.push_back(std::move(event));
}

void Trace::flush() { file_.flush(); }

}  // namespace boardsim
