// SPDX-License-Identifier: GPL-3.0-or-later
#include "record_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "boardsim/scenario.h"
#include "fault.h"

namespace boardsim {
namespace {

// Large enough that writes are rare on a busy virtual clock, small enough that
// memory stays flat however long the run.
constexpr size_t BATCH_BYTES = size_t{64} * 1024;

}  // namespace

RecordFile::RecordFile(const char* what, const std::string& path)
    : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)), what_(what), path_(path)
{
    if (!fd_)
        throw RecordError(fault(errno));
}

std::string RecordFile::fault(int error) const
{
    return std::string("cannot write ") + what_ + " " + printable(path_, std::string::npos) + ": " +
           std::strerror(error);
}

void RecordFile::append(std::string_view lines)
{
    if (!fd_)
        return;
    pending_ += lines;
    if (pending_.size() >= BATCH_BYTES)
        flush();
}

void RecordFile::flush()
{
    if (pending_.empty())
        return;
    // A fatal signal stops a write between two pages of the file, so signals
    // wait until the batch is in; only SIGKILL, which nothing holds off, can
    // still cut a line.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    std::string_view left = pending_;
    while (!left.empty()) {
        const ssize_t wrote = ::write(fd_.get(), left.data(), left.size());
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            end_with_fault(fault(wrote < 0 ? errno : ENOSPC));
        left.remove_prefix(static_cast<size_t>(wrote));
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    pending_.clear();
}

}  // namespace boardsim
