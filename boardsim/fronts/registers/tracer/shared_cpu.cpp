// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared_cpu.h"

namespace boardsim::registers {

SharedCpu::SharedCpu()
{
    const int cpu = sched_getcpu();
    if (cpu < 0 || sched_getaffinity(0, sizeof given_, &given_) != 0)
        return;
    CPU_SET(cpu, &one_);
    shared_ = sched_setaffinity(0, sizeof one_, &one_) == 0;
}

void SharedCpu::release(const std::vector<pid_t>& tasks)
{
    if (!shared_)
        return;
    shared_ = false;
    for (const pid_t tid : tasks)
        sched_setaffinity(tid, sizeof given_, &given_);
    sched_setaffinity(0, sizeof given_, &given_);
}

void SharedCpu::show_given(pid_t caller, pid_t target)
{
    if (shared_ && sched_setaffinity(target, sizeof given_, &given_) == 0)
        showing_[caller] = target;
}

void SharedCpu::end_showing(pid_t caller)
{
    const auto at = showing_.find(caller);
    if (at == showing_.end())
        return;
    if (shared_)
        sched_setaffinity(at->second, sizeof one_, &one_);
    showing_.erase(at);
}

}  // namespace boardsim::registers
