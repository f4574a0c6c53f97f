// SPDX-License-Identifier: GPL-3.0-or-later
// The file a trace or waveform goes to. Lines are held until a batch is
// written with one call, so the file only ever holds whole lines, whatever ends
// the process; a write that fails ends the run (status 2), for a record cut
// short must not pass for a whole one.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "posix/unique_fd.h"

namespace boardsim {

// A trace or waveform file that cannot be created.
struct RecordError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class RecordFile {
public:
    RecordFile() = default;  // writes nothing
    // what names the record in messages ("trace"); throws RecordError when
    // the file cannot be created.
    RecordFile(const char* what, const std::string& path);

    bool is_open() const { return static_cast<bool>(fd_); }
    // Whole lines only, each ending in a newline.
    void append(std::string_view lines);
    // Writes every line held so far.
    void flush();

private:
    // "cannot write trace PATH: reason"
    std::string fault(int error) const;

    posix::UniqueFd fd_;
    const char* what_ = "";
    std::string path_;
    std::string pending_;
};

}  // namespace boardsim
