// SPDX-License-Identifier: GPL-3.0-or-later
// Value Change Dump of the pins a program drives, for GTKWave, PulseView or
// sigrok's protocol decoders.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace boardsim {

class Waveform {
public:
    Waveform() = default;  // records nothing
    static Waveform to_file(const std::string& path);

    bool on() const { return file_ != nullptr; }
    // Signals are declared before the first change; later ones are refused (-1).
    int signal(const std::string& name, int initial);
    void change(uint64_t t_ns, int id, int level);
    void flush(uint64_t t_ns);

private:
    void write_header();
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    struct Signal {
        std::string name;
        int level;
    };
    std::unique_ptr<std::FILE, Closer> file_;
    std::vector<Signal> signals_;
    bool started_ = false;
    uint64_t last_t_ns_ = 0;
};

}  // namespace boardsim
