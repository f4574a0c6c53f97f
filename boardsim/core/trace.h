// SPDX-License-Identifier: GPL-3.0-or-later
// The board's trace: one JSON object a line, the oracle for what a program
// did to the hardware.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "record_file.h"

namespace boardsim {

using Event = nlohmann::ordered_json;

class Trace {
public:
    Trace() = default;  // records nothing
    static Trace to_file(const std::string& path);
    static Trace in_memory();

    bool on() const { return file_.is_open() || memory_; }
    void emit(uint64_t t_ns, const char* ev, Event fields = Event::object());
    void flush();
    const std::vector<Event>& events() const { return events_; }

private:
    RecordFile file_;
    bool memory_ = false;
    std::vector<Event> events_;
};

}  // namespace boardsim
