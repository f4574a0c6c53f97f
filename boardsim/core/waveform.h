// SPDX-License-Identifier: GPL-3.0-or-later
// Value Change Dump of the pins a program drives, for GTKWave, PulseView or
// sigrok's protocol decoders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "record_file.h"

namespace boardsim {

class Waveform {
public:
    Waveform() = default;  // records nothing
    static Waveform to_file(const std::string& path);

    bool on() const { return file_.is_open(); }
    // Signals are declared before the first change; later ones are refused (-1).
    int signal(const std::string& name, int initial);
    void change(uint64_t t_ns, int id, int level);
    // Writes what is held, closed by the time t_ns, so a reader sees every
    // level held up to then. Before the first change it writes nothing, as
    // signals may still be declared.
    void flush(uint64_t t_ns);
    // The same at the end of the run, when the header is due even if no pin
    // has changed.
    void finish(uint64_t t_ns);

private:
    void write_header();
    void write_time(uint64_t t_ns);
    struct Signal {
        std::string name;
        int level;
    };
    RecordFile file_;
    std::vector<Signal> signals_;
    bool started_ = false;
    uint64_t last_t_ns_ = 0;
};

}  // namespace boardsim
