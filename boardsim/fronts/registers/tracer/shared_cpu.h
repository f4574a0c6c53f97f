// SPDX-License-Identifier: GPL-3.0-or-later
// The board and the program on one CPU. Every access and every call the
// board serves hands the program's thread over to the board and back: on one
// CPU that is a switch between the two; across two it is a wake-up of the
// other, about four times dearer on the machines measured. So the board keeps
// itself and the program on the CPU it starts on while the program runs one
// thing at a time: on the virtual clock always (its threads take turns), on
// the real clock until it makes a second thread or process. The program is
// still answered with the CPUs the board was given when it asks for its own
// (sched_getaffinity), and once it chooses its own (sched_setaffinity) the
// board gives every task back the CPUs it was given.
#pragma once

#include <sched.h>
#include <sys/types.h>

#include <map>
#include <vector>

namespace boardsim::registers {

class SharedCpu {
public:
    // The calling process, the board, placed on the CPU it runs on, which the
    // program started from it inherits; nothing where it cannot be.
    SharedCpu();
    bool shared() const { return shared_; }
    // The board and each of the program's tasks back on the CPUs the board was given.
    void release(const std::vector<pid_t>& tasks);
    // For the length of caller's call asking for the CPUs of target, a task
    // of the program's: target on those the board was given, as the program
    // would have them; then on the one again (or as it ends).
    void show_given(pid_t caller, pid_t target);
    void end_showing(pid_t caller);

private:
    cpu_set_t given_{};
    cpu_set_t one_{};
    bool shared_ = false;
    std::map<pid_t, pid_t> showing_;  // target, by the caller in its call
};

}  // namespace boardsim::registers
