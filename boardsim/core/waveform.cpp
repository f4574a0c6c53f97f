// SPDX-License-Identifier: GPL-3.0-or-later
#include "waveform.h"

namespace boardsim {
namespace {

// VCD identifiers: printable characters from '!' on.
char identifier(int id) { return static_cast<char>('!' + id); }

}  // namespace

Waveform Waveform::to_file(const std::string& path)
{
    Waveform waveform;
    waveform.file_ = RecordFile("waveform", path);
    return waveform;
}

int Waveform::signal(const std::string& name, int initial)
{
    if (!on() || started_)
        return -1;
    signals_.push_back({name, initial});
    return static_cast<int>(signals_.size()) - 1;
}

void Waveform::write_header()
{
    std::string header = "$timescale 1ns $end\n$scope module board $end\n";
    for (size_t id = 0; id < signals_.size(); id++)
        header += std::string("$var wire 1 ") + identifier(static_cast<int>(id)) + " " + signals_[id].name +
                  " $end\n";
    header += "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
    for (size_t id = 0; id < signals_.size(); id++)
        header += std::to_string(signals_[id].level) + identifier(static_cast<int>(id)) + "\n";
    header += "$end\n";
    file_.append(header);
    started_ = true;
}

void Waveform::write_time(uint64_t t_ns)
{
    file_.append("#" + std::to_string(t_ns) + "\n");
    last_t_ns_ = t_ns;
}

void Waveform::change(uint64_t t_ns, int id, int level)
{
    if (!on() || id < 0)
        return;
    if (!started_)
        write_header();
    Signal& s = signals_[static_cast<size_t>(id)];
    if (s.level == level)
        return;
    s.level = level;
    // Changes arrive in time order; clamp so a late one never rewinds the file.
    if (t_ns > last_t_ns_)
        write_time(t_ns);
    file_.append(std::to_string(level) + identifier(id) + "\n");
}

void Waveform::flush(uint64_t t_ns)
{
    if (!started_)
        return;
    if (t_ns > last_t_ns_)
        write_time(t_ns);
    file_.flush();
}

void Waveform::finish(uint64_t t_ns)
{
    if (!on())
        return;
    if (!started_)
        write_header();
    flush(t_ns);
}

}  // namespace boardsim
