// SPDX-License-Identifier: GPL-3.0-or-later
#include "thread_turns.h"

#include <algorithm>
#include <tuple>

namespace boardsim::registers {

ThreadTurns::Thread& ThreadTurns::at(pid_t tid, uint64_t now_ns)
{
    const auto [it, added] = threads_.try_emplace(tid, Thread{next_number_});
    if (added) {
        next_number_++;
        it->second.at_ns = now_ns;
    }
    return it->second;
}

ThreadTurns::Thread* ThreadTurns::find(pid_t tid)
{
    const auto it = threads_.find(tid);
    return it == threads_.end() ? nullptr : &it->second;
}

void ThreadTurns::remove(pid_t tid)
{
    threads_.erase(tid);
    if (running_ == tid)
        running_ = -1;
    if (last_ == tid)
        last_ = -1;
}

void ThreadTurns::start(pid_t tid)
{
    next_number_ = 1;
    threads_.emplace(tid, Thread{0, State::Running});
    running_ = tid;
    last_ = -1;
}

void ThreadTurns::wait(pid_t tid, State state, uint64_t at_ns, Pending pending, int signal)
{
    Thread& thread = at(tid, at_ns);
    thread.state = state;
    thread.at_ns = at_ns;
    thread.pending = pending;
    thread.signal = signal;
    thread.vforked = false;
    if (running_ == tid) {
        running_ = -1;
        last_ = state == State::Ready ? tid : -1;
    }
}

void ThreadTurns::wake_due(uint64_t now_ns)
{
    for (auto& [tid, thread] : threads_)
        if (thread.state == State::Sleeping && thread.at_ns <= now_ns) {
            thread.state = State::Ready;
            thread.woken = true;
        }
}

// Another waits whose sleep has ended, or others wait and tid's slice is over.
bool ThreadTurns::others_first(pid_t tid, uint64_t now_ns) const
{
    bool others = false;
    for (const auto& [other, thread] : threads_)
        if (other != tid && thread.state == State::Ready) {
            if (thread.woken)
                return true;
            others = true;
        }
    return others && now_ns - slice_start_ns_ >= SLICE_NS;
}

bool ThreadTurns::must_give_way(uint64_t now_ns)
{
    wake_due(now_ns);
    return others_first(running_, now_ns);
}

std::optional<std::pair<pid_t, uint64_t>> ThreadTurns::next(uint64_t now_ns)
{
    wake_due(now_ns);
    const Thread* last = find(last_);
    if (last && last->state == State::Ready && !others_first(last_, now_ns))
        return std::pair{last_, now_ns};
    // The earliest ready, by thread number when as early; else the earliest sleeper.
    std::optional<std::tuple<bool, uint64_t, unsigned, pid_t>> best;
    for (const auto& [tid, thread] : threads_) {
        if ((thread.state != State::Ready && thread.state != State::Sleeping) || (tid == last_ && size() > 1))
            continue;
        const auto key = std::tuple{thread.state == State::Sleeping, thread.at_ns, thread.number, tid};
        if (!best || key < *best)
            best = key;
    }
    if (!best && last && last->state == State::Ready)
        return std::pair{last_, now_ns};
    if (!best)
        return std::nullopt;
    return std::pair{std::get<3>(*best), std::max(now_ns, std::get<1>(*best))};
}

void ThreadTurns::run(pid_t tid, uint64_t now_ns)
{
    Thread& thread = at(tid, now_ns);
    if (tid != last_)
        slice_start_ns_ = now_ns;
    thread.state = State::Running;
    thread.woken = false;
    running_ = tid;
    last_ = -1;
}

}  // namespace boardsim::registers
