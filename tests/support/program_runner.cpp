// SPDX-License-Identifier: GPL-3.0-or-later
#include "program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace boardtest {
namespace {

std::vector<std::string> split(const std::string& list, char separator)
{
    std::vector<std::string> parts;
    std::stringstream in(list);
    for (std::string part; std::getline(in, part, separator);)
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

// Reads the pipes (out_fd -1 for none) to their end, or until the deadline
// passes; watch looks at what has come after every read, and at least every
// watch_period.
bool drain(int out_fd, int err_fd, std::string& out, std::string& err,
           std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds watch_period,
           const std::function<void()>& watch)
{
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open_fds = out_fd < 0 ? 1 : 2;
    char buffer[65536];
    while (open_fds > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            for (auto& fd : fds)
                if (fd.fd >= 0)
                    close(fd.fd);
            return false;
        }
        if (poll(fds, 2, static_cast<int>(std::min(left, watch_period).count())) < 0 && errno != EINTR)
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        for (int n = 0; n < 2; n++) {
            if (fds[n].fd < 0 || !(fds[n].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t got = read(fds[n].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[n]->append(buffer, static_cast<size_t>(got));
            } else {
                close(fds[n].fd);
                fds[n].fd = -1;
                open_fds--;
            }
        }
        watch();
    }
    return true;
}

}  // namespace

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "boardtest.XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<nlohmann::json> Run::events(const std::string& ev) const
{
    std::vector<nlohmann::json> found;
    for (const auto& event : trace)
        if (event.value("ev", "") == ev)
            found.push_back(event);
    return found;
}

std::vector<nlohmann::json> Run::frames() const
{
    std::vector<nlohmann::json> found;
    for (auto event : trace) {
        if (event.value("ev", "") != "spi_txn" && event.value("ev", "") != "spi_stray")
            continue;
        event.erase("t_us");
        found.push_back(std::move(event));
    }
    return found;
}

std::string program(const std::string& name) { return std::string(PROGRAM_DIR) + "/" + name; }

std::vector<std::string> emulator() { return split(TARGET_EMULATOR, ';'); }

void write_file(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary);
    file << text;
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string host_output(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    std::string out;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, got);
    if (pclose(pipe) != 0)
        throw std::runtime_error(command + " failed:\n" + out);
    return out;
}

Run run(const std::string& path, const Launch& launch)
{
    Run result;
    result.dir = std::make_shared<TempDir>();
    const auto& dir = result.dir->path();
    const auto trace_path = dir / "trace.jsonl";
    result.trace_file = trace_path;

    std::vector<std::string> env;
    for (char** e = environ; *e; e++)
        if (std::strncmp(*e, "BOARDSIM_", 9) != 0)
            env.emplace_back(*e);
    const auto launch_sets = [&launch](const std::string& name) {
        return std::any_of(launch.env.begin(), launch.env.end(),
                           [&name](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
    };
    if (!launch_sets("BOARDSIM_TRACE"))
        env.push_back("BOARDSIM_TRACE=" + trace_path.string());
    if (launch.scenario) {
        write_file(dir / "scenario.json", *launch.scenario);
        env.push_back("BOARDSIM_SCENARIO=" + (dir / "scenario.json").string());
    }
    if (launch.waveform) {
        result.waveform = dir / "wave.vcd";
        env.push_back("BOARDSIM_VCD=" + result.waveform.string());
    }
    env.insert(env.end(), launch.env.begin(), launch.env.end());

    std::vector<std::string> argv = launch.wrapper;
    for (const auto& word : emulator())
        argv.push_back(word);
    argv.push_back(path);
    argv.insert(argv.end(), launch.args.begin(), launch.args.end());

    std::vector<char*> argv_c, env_c;
    for (auto& a : argv)
        argv_c.push_back(a.data());
    argv_c.push_back(nullptr);
    for (auto& e : env)
        env_c.push_back(e.data());
    env_c.push_back(nullptr);

    int out_pipe[2] = {-1, -1}, err_pipe[2];
    if ((!launch.out_to_file && pipe2(out_pipe, O_CLOEXEC) != 0) || pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    const auto out_path = dir / "out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (launch.out_to_file)
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    else
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    // As from a shell: the signals that end a program act as they do by
    // default, whatever the test runner ignores or blocks.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t ending, none;
    sigemptyset(&ending);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM})
        sigaddset(&ending, sig);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &ending);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv_c[0], &actions, &attributes, argv_c.data(), env_c.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (out_pipe[1] >= 0)
        close(out_pipe[1]);
    close(err_pipe[1]);
    if (spawned != 0) {
        if (out_pipe[0] >= 0)
            close(out_pipe[0]);
        close(err_pipe[0]);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(spawned));
    }

    const auto watch = [&] {
        if (!launch.stop_on || result.stopped)
            return;
        const std::string out = launch.out_to_file ? read_file(out_path) : result.out;
        const auto trace_grown = [&] {
            std::error_code no_trace_yet;
            const auto bytes = std::filesystem::file_size(trace_path, no_trace_yet);
            return !no_trace_yet && bytes >= launch.stop_on->trace_bytes;
        };
        const auto trace_written = [&] {
            return read_file(trace_path).find(launch.stop_on->trace_text) != std::string::npos;
        };
        if (out.find(launch.stop_on->out) != std::string::npos &&
            (launch.stop_on->trace_bytes == 0 || trace_grown()) &&
            (launch.stop_on->trace_text.empty() || trace_written())) {
            kill(pid, launch.stop_on->signal);
            result.stopped = true;
        }
    };
    // A file has no end to wait for: it is looked at as a user polling it would.
    const bool polls_a_file =
        launch.out_to_file ||
        (launch.stop_on && (launch.stop_on->trace_bytes > 0 || !launch.stop_on->trace_text.empty()));
    const auto watch_period = std::chrono::milliseconds(polls_a_file ? 10 : 1000);
    auto deadline = std::chrono::steady_clock::now() + launch.timeout;
    int wstatus = 0;
    bool reaped = false;
    if (!drain(out_pipe[0], err_pipe[0], result.out, result.err, deadline, watch_period, watch)) {
        result.timed_out = true;
        kill(pid, launch.timeout_signal);
        // A program that outlives a gentler signal is not left behind.
        const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!(reaped = (waitpid(pid, &wstatus, WNOHANG) == pid)) &&
               std::chrono::steady_clock::now() < grace)
            usleep(10000);
        if (!reaped)
            kill(pid, SIGKILL);
    }
    if (!reaped)
        waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus))
        result.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        result.signal = WTERMSIG(wstatus);
    if (launch.out_to_file)
        result.out = read_file(out_path);

    std::ifstream trace(trace_path);
    for (std::string line; std::getline(trace, line);)
        result.trace.push_back(nlohmann::json::parse(line));
    return result;
}

}  // namespace boardtest
