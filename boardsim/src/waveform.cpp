// SPDX-License-Identifier: GPL-3.0-or-later
#include "waveform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "boardsim/scenario.h"

namespace boardsim {
namespace {

// VCD identifiers: printable characters from '!' on.
char identifier(int id) { return static_cast<char>('!' + id); }

}  // namespace

Waveform Waveform::to_file(const std::string& path)
{
    Waveform waveform;
    waveform.file_.reset(std::fopen(path.c_str(), "w"));
    if (!waveform.file_)
        throw ScenarioError("cannot write waveform " + path + ": " + std::strerror(errno));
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
    std::FILE* f = file_.get();
    std::fputs("$timescale 1ns $end\n$scope module board $end\n", f);
    for (size_t id = 0; id < signals_.size(); id++)
        std::fprintf(f, "$var wire 1 %c %s $end\n", identifier(static_cast<int>(id)),
                     signals_[id].name.c_str());
    std::fputs("$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n", f);
    for (size_t id = 0; id < signals_.size(); id++)
        std::fprintf(f, "%d%c\n", signals_[id].level, identifier(static_cast<int>(id)));
    std::fputs("$end\n", f);
    started_ = true;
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
    t_ns = std::max(t_ns, last_t_ns_);
    if (t_ns != last_t_ns_)
        std::fprintf(file_.get(), "#%llu\n", static_cast<unsigned long long>(t_ns));
    last_t_ns_ = t_ns;
    std::fprintf(file_.get(), "%d%c\n", level, identifier(id));
}

void Waveform::flush(uint64_t t_ns)
{
    if (!on())
        return;
    if (!started_)
        write_header();
    if (t_ns > last_t_ns_) {
        std::fprintf(file_.get(), "#%llu\n", static_cast<unsigned long long>(t_ns));
        last_t_ns_ = t_ns;
    }
    std::fflush(file_.get());
}

}  // namespace boardsim
