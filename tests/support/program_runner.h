// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a real program binary as a user would, on the simulated board, and
// collects its exact output, exit status, trace and waveform.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace boardtest {

// A directory of its own, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// What a user watching the output does on seeing text: sends the program signal.
struct StopOn {
    std::string out;  // read from the file when Launch::out_to_file
    int signal;
    std::uintmax_t trace_bytes = 0;  // and not before the trace file holds this much
    std::string trace_text{};        // nor before it holds this text
};

struct Launch {
    std::vector<std::string> args{};
    std::optional<std::string> scenario{};  // JSON text; absent: the built-in board
    bool waveform = false;
    std::vector<std::string> env{};      // extra NAME=value entries, over the runner's own
    std::vector<std::string> wrapper{};  // a command the program runs under, e.g. unshare
    bool out_to_file = false;            // standard output into a file rather than a pipe
    std::optional<StopOn> stop_on{};
    std::chrono::milliseconds timeout{20000};
    int timeout_signal = SIGKILL;  // what ends the program when the timeout passes
};

struct Run {
    std::string out;
    std::string err;
    int status = -1;  // exit status; -1 when a signal ended the process
    int signal = 0;   // the signal that ended it, or 0
    bool timed_out = false;
    bool stopped = false;               // Launch::stop_on's text came and its signal was sent
    std::vector<nlohmann::json> trace;  // empty when Launch::env puts the trace elsewhere
    std::filesystem::path trace_file;
    std::shared_ptr<TempDir> dir;  // holds the scenario, trace and waveform
    std::filesystem::path waveform;

    // Trace events named ev, in order.
    std::vector<nlohmann::json> events(const std::string& ev) const;
    // What went over the SPI bus: each spi_txn and spi_stray event in order,
    // without its time, so that boards on different clocks compare.
    std::vector<nlohmann::json> frames() const;
};

// The built program named name (bin/NAME in the build tree).
std::string program(const std::string& name);

// The prefix that runs a target binary on this machine (qemu-arm in a cross
// build), empty for a native build.
std::vector<std::string> emulator();

Run run(const std::string& path, const Launch& launch = {});

// Writes text to a file, creating it.
void write_file(const std::filesystem::path& path, const std::string& text);
std::string read_file(const std::filesystem::path& path);

// Runs a tool of the build machine (through the shell, never under the
// emulator) and returns its standard output; throws when it fails.
std::string host_output(const std::string& command);

}  // namespace boardtest
