// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace.h"

#include <cerrno>
#include <cstring>

#include "boardsim/scenario.h"

namespace boardsim {

Trace Trace::to_file(const std::string& path)
{
    Trace trace;
    trace.file_.reset(std::fopen(path.c_str(), "w"));
    if (!trace.file_)
        throw ScenarioError("cannot write trace " + path + ": " + std::strerror(errno));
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
    if (file_) {
        std::string line = event.dump();
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), file_.get());
    }
    if (memory_)
        events_.push_back(std::move(event));
}

void Trace::flush()
{
    if (file_)
        std::fflush(file_.get());
}

}  // namespace boardsim
