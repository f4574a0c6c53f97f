// SPDX-License-Identifier: GPL-3.0-or-later
// The program's threads, numbered by order of creation, and on the virtual
// clock run one at a time in board-time order, so that a run is the same
// every time: which thread has the turn, which waits in a stop for it (ready,
// or asleep on the board's clock until a time), which is blocked in the
// kernel and which has not stopped yet. It decides; the tracer stops and
// resumes the threads.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>

#include "posix/clock.h"

namespace boardsim::registers {

class ThreadTurns {
public:
    // A thread others wait for gives way at its next board event once it
    // has run this long on the board's clock.
    static constexpr uint64_t SLICE_NS = posix::NS_PER_MS;

    enum class State {
        Running,   // has the turn
        Ready,     // waits in a stop for the turn
        Sleeping,  // waits in its sleep's stop until at_ns
        Blocked,   // in the kernel, waiting for another thread (or the world)
        Arriving,  // made; its first stop has not come yet
    };
    // What a waiting thread's stop needs when its turn comes.
    enum class Pending {
        Resume,  // only to go on (with signal, if one)
        Access,  // its access, served
        Call,    // the call the filter handed the board, served
        Wake,    // its sleep, ended
    };
    struct Thread {
        unsigned number;
        State state = State::Arriving;
        uint64_t at_ns = 0;    // Ready: since when; Sleeping: when it wakes; Arriving: made when
        bool woken = false;    // Ready as its sleep ended
        bool in_call = false;  // between a system call's entry and its return
        bool vforked = false;  // Blocked until the child it made lets go of its memory
        Pending pending = Pending::Resume;
        int signal = 0;
    };

    // The thread, numbered at its first sight: 0 the program's first.
    Thread& at(pid_t tid, uint64_t now_ns);
    Thread* find(pid_t tid);
    size_t size() const { return threads_.size(); }
    void remove(pid_t tid);
    // The program's first thread: numbered 0, running.
    void start(pid_t tid);

    pid_t running() const { return running_; }
    // The thread (the running one, or another that stopped) waits.
    void wait(pid_t tid, State state, uint64_t at_ns, Pending pending = Pending::Resume, int signal = 0);
    // Whether the running thread, at a board event at now_ns, gives way:
    // a sleeper's time has come, or others wait and its slice is over.
    bool must_give_way(uint64_t now_ns);
    // Who runs next, and from when on the board's clock (a sleeper's time,
    // later than now_ns when none is ready); nothing when none waits.
    std::optional<std::pair<pid_t, uint64_t>> next(uint64_t now_ns);
    void run(pid_t tid, uint64_t now_ns);
    template <typename Fn> bool all_of(Fn fn) const
    {
        for (const auto& [tid, thread] : threads_)
            if (!fn(tid, thread))
                return false;
        return true;
    }

private:
    void wake_due(uint64_t now_ns);
    bool others_first(pid_t tid, uint64_t now_ns) const;

    std::map<pid_t, Thread> threads_;
    unsigned next_number_ = 0;
    pid_t running_ = -1;
    pid_t last_ = -1;  // gave way at an event: keeps its slice if it goes on
    uint64_t slice_start_ns_ = 0;
};

}  // namespace boardsim::registers
