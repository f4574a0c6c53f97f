// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a program under ptrace, and serves it: each access of its mapping of
// the stand-in faults (SIGBUS), is decoded, performed on the register model
// and completed, and the program steps on; its seccomp-handed calls change
// its mappings (those of the stand-in placed in the window area), sleep and
// read the time on the board's clock (the virtual one), or are refused: by
// another instruction set's entry, io_uring's set-up, or handed a register,
// directly or in an array of buffers. Every other signal and call is the
// program's own.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "address_space.h"
#include "bcm2835_registers.h"
#include "program_clock.h"
#include "shared_cpu.h"
#include "stand_in.h"
#include "syscall_filter.h"
#include "thread_turns.h"
#include "tracee_registers.h"

namespace boardsim::registers {

// The program cannot be served on; what() is the whole reason. The program
// is ended before the board reports it.
struct TraceFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Tracer {
public:
    Tracer(const StandIn& stand_in, Simulation& sim);

    // Starts argv[0] (found on PATH) and serves it until it ends; returns the
    // status to end with: the program's, or 128 + N after signal N. Throws
    // SetUpFault when it cannot be started, TraceFault when it cannot be
    // served on (the program ended).
    int run(char* const argv[]);
    // Register accesses carried out so far.
    unsigned long long accesses() const { return accesses_; }

    // What a call the filter hands the board leaves the thread to do.
    enum class Served {
        GoOn,       // resumed
        SeeReturn,  // resumed, its return seen
        Waits,      // left in its stop for its turn
    };

private:
    // What a thread's stop is, named before it is served.
    enum class StopKind {
        Ended,       // the thread exited or was killed
        Signal,      // a signal on its way to the thread (SIGBUS: perhaps an access)
        GroupStop,   // the thread stops with its group (SIGSTOP, Ctrl-Z)
        Call,        // a system call the filter hands the board (seccomp)
        CallReturn,  // one of those returning, which the board asked to see
        Exec,        // the program's image replaced
        NewTask,     // a clone, fork or vfork made in this thread
        NewThread,   // a new thread's or process's first stop
        Other,       // anything else: resumed as it is
    };
    struct Stop {
        StopKind kind;
        int signal = 0;  // of a signal or group stop
        int status = 0;  // to end with, as the thread ended: its own, or 128 + N after signal N
    };

    static Stop classify(int status, bool first_stop);

    pid_t start(char* const argv[]);
    // The thread's number, by order of creation: 0 the program's first.
    unsigned number(pid_t tid);
    std::string exec_failure() const;
    // The status to end the run with, once the program has ended.
    std::optional<int> serve(pid_t tid, Stop stop, const char* program_name);
    void serve_fault(pid_t tid);
    void serve_access(pid_t tid, AddressSpace& space, uint64_t address, uint64_t offset);
    Served serve_call(pid_t tid);
    void place_stand_in(pid_t tid, TraceeRegisters& regs) const;
    std::string outside_window_area(uint64_t address, const WindowArea& area) const;
    std::string register_handed(const TraceeRegisters& regs, const AddressSpace::Region& region,
                                uint64_t address) const;
    std::optional<std::string> register_argument(pid_t tid, const TraceeRegisters& regs);
    void refuse_register(pid_t owner, const TraceeRegisters& regs, uint64_t address, uint64_t bytes);
    void refuse_registers_named(pid_t tid, const TraceeRegisters& regs, Buffers buffers);
    void check_result(pid_t tid, int64_t value, bool error);
    void open_board_device_tree(pid_t tid, TraceeRegisters& regs, unsigned path_argument) const;
    Served sleep_on_board(pid_t tid, TraceeRegisters& regs, uint64_t request, bool time32, int clock,
                          bool absolute);
    AddressSpace& current_space(pid_t tid);
    // Taking turns: whether the thread, stopped at a board event, is served
    // now; if not, it waits there with pending for its turn.
    bool taking_turns() const;
    bool take_turn(pid_t tid, ThreadTurns::Pending pending);
    bool settled();
    pid_t wait_for_stop(int& status);
    void give_turn();
    pid_t group_of(pid_t tid);
    void group_stop(pid_t tid, int signal);
    // The program's tasks the board knows of, its first among them.
    std::vector<pid_t> tasks() const;
    void resume(pid_t tid, int signal) const;
    void end_program();

    const StandIn& stand_in_;
    Simulation& sim_;
    SharedCpu shared_cpu_;
    Bcm2835Registers& model_;
    ProgramClock program_clock_;
    pid_t program_ = -1;
    posix::UniqueFd exec_result_;
    bool started_ = false;  // the program's own image runs
    unsigned long long accesses_ = 0;
    // end_ms has come and the program's SIGTERM is on its way: no access is
    // served until it is delivered, as the program ends there; caught or
    // ignored, the program is served on. A thread that blocks it is served on.
    bool ending_ = false;
    std::set<pid_t> held_;    // stepped back once to take the SIGTERM
    std::set<pid_t> parked_;  // and faulted again: left in their stops
    // A signal that ends the program is delivered: nothing more is served.
    bool dying_ = false;
    // On the virtual clock the threads take turns (thread_turns.h).
    const bool one_at_a_time_;
    ThreadTurns turns_;
    pid_t given_turn_ = -1;           // served at its pending stop, without asking again
    bool waiting_to_settle_ = false;  // a thread woken or new has still to stop
    // Mappings change in one address space as another (vfork) may share it:
    // any change makes every space's picture old.
    std::map<pid_t, AddressSpace> spaces_;        // by thread group
    std::map<pid_t, pid_t> groups_;               // each thread's group
    std::set<pid_t> changing_mappings_;           // threads in a call that changes mappings
    unsigned long long mappings_generation_ = 1;  // one more as each such call returns
    std::set<pid_t> seen_;                        // threads whose first stop has come
    // By thread, a call under way that holds a register's address in an
    // argument register: the line to end with, should the kernel's access
    // there fail (EFAULT).
    std::map<pid_t, std::string> handed_registers_;
    // By thread, an mremap of a mapping of the stand-in under way: its new size.
    struct Moving {
        bool wide;
        uint64_t bytes;
    };
    std::map<pid_t, Moving> moving_stand_in_;
};

}  // namespace boardsim::registers
