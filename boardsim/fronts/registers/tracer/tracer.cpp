// SPDX-License-Identifier: GPL-3.0-or-later
#include "tracer.h"

#include <fcntl.h>
#include <linux/aio_abi.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include "posix/clock.h"
#include "posix/unique_fd.h"
#include "program_clock.h"
#include "syscall_filter.h"
#include "tracee_memory.h"

namespace boardsim::registers {
namespace {

// The program the board's own signals go to, for the handlers.
std::atomic<pid_t> program_for_signals{0};
// A stop asked of the board (Ctrl-Z, or SIGTSTP sent to it), which it takes
// with the program once the program stops.
std::atomic<bool> stop_asked{false};

// Signals sent to the board go to the program. Those a terminal sends reach
// the whole foreground group, the program included, so they are not sent twice.
void forward(int signal, siginfo_t* info, void*)
{
    if (signal == SIGTSTP)
        stop_asked = true;
    const pid_t program = program_for_signals.load();
    if (info->si_code != SI_KERNEL && program > 0)
        kill(program, signal);
}

// Only there to end a wait when end_ms comes on the real clock.
void wake(int) {}

void take_signals()
{
    struct sigaction forwarding {};
    forwarding.sa_sigaction = forward;
    forwarding.sa_flags = SA_SIGINFO;
    sigemptyset(&forwarding.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGTSTP, SIGCONT})
        sigaction(signal, &forwarding, nullptr);
    struct sigaction waking {};
    waking.sa_handler = wake;
    sigemptyset(&waking.sa_mask);
    sigaction(SIGALRM, &waking, nullptr);
    // The board never reads the terminal; the program stopping stops it.
    std::signal(SIGTTIN, SIG_IGN);
    std::signal(SIGTTOU, SIG_IGN);
}

std::string hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// The files a program's name stands for, in the order execvp tries them: the
// name itself when it holds a slash, else each directory of PATH with it;
// none for an empty name.
std::vector<std::string> program_files(const std::string& name)
{
    if (name.empty())
        return {};
    if (name.find('/') != std::string::npos)
        return {name};
    const char* path = std::getenv("PATH");
    std::string directories = path ? path : "/bin:/usr/bin";
    std::vector<std::string> files;
    for (size_t at = 0;;) {
        const size_t end = std::min(directories.find(':', at), directories.size());
        const std::string directory = directories.substr(at, end - at);
        files.push_back((directory.empty() ? "." : directory) + "/" + name);
        if (end == directories.size())
            return files;
        at = end + 1;
    }
}

bool is_stop_signal(int signal)
{
    return signal == SIGSTOP || signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU;
}

// The instruction at the thread's pc, decoded: its bytes kept by address
// where the text cannot have changed.
mmio::Decoded decode_at(pid_t tid, TraceeRegisters& regs, AddressSpace& space)
{
    const uint64_t pc = regs.pc();
    return std::visit(
        [&](auto& set) -> mmio::Decoded {
            using Set = std::decay_t<decltype(set)>;
            if constexpr (std::is_same_v<Set, mmio::X86_64Registers>) {
                const InstructionBytes& text = space.instruction(tid, pc, 15);
                return mmio::decode(set, std::span<const uint8_t>(text.bytes.data(), text.size));
            } else {
                // A 16-bit Thumb instruction may end the last page mapped:
                // it needs only the bytes it has.
                const InstructionBytes& text = space.instruction(tid, pc, 4);
                uint32_t word = 0;
                std::memcpy(&word, text.bytes.data(), 4);
                size_t length = 4;
                if constexpr (std::is_same_v<Set, mmio::A32Registers>)
                    length =
                        text.size < 2 ? 2 : mmio::a32_instruction_length(set, static_cast<uint16_t>(word));
                if (text.size < length)
                    return mmio::Refusal{"unreadable instruction"};
                return mmio::decode(set, word);
            }
        },
        regs.set());
}

void ptrace_or_throw(long result, const char* what)
{
    if (result < 0 && errno != ESRCH)  // a thread killed meanwhile is no fault
        throw std::system_error(errno, std::generic_category(), what);
}

// The thread is no longer in the stop it was served in: its group was killed
// meanwhile (another thread's end, a fatal signal), so whatever failed in
// serving it is no fault of the program's.
bool gone(pid_t tid)
{
    unsigned long message = 0;
    return ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &message) != 0 && errno == ESRCH;
}

// A signal mask of the thread's, from its status file (SigBlk, SigIgn, SigCgt).
uint64_t signal_mask(pid_t tid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    return 0;
}

bool in_mask(uint64_t mask, int signal) { return (mask >> (signal - 1)) & 1; }

// The thread's state letter as /proc shows it (S: asleep in the kernel, Z:
// ended), or nothing when it is gone.
char task_state(pid_t tid)
{
    std::ifstream stat("/proc/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t name_end = line.rfind(')');
    return name_end == std::string::npos || name_end + 2 >= line.size() ? '\0' : line[name_end + 2];
}

// How often the board looks again at a thread it waits for to block or stop.
constexpr uint64_t SETTLE_POLL_NS = 50 * posix::NS_PER_US;

// At a seccomp stop: the call is not made, and returns result.
Tracer::Served skip(TraceeRegisters& regs, pid_t tid, int64_t result)
{
    regs.skip_syscall(tid, result);
    return Tracer::Served::GoOn;
}

// A system-call stop: the call's return rather than its entry, and then its
// result.
struct CallStop {
    bool returns = false;
    int64_t value = 0;  // a negative errno, for an error
    bool error = false;
};

CallStop call_stop(pid_t tid)
{
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, tid, sizeof info, &info) <= 0 || info.op != PTRACE_SYSCALL_INFO_EXIT)
        return {};
    return {true, info.exit.rval, info.exit.is_error != 0};
}

bool inside(const WindowArea& area, uint64_t address, uint64_t bytes)
{
    return address >= area.start && bytes <= area.bytes && address - area.start <= area.bytes - bytes;
}

std::string range(const WindowArea& area)
{
    return hex(area.start) + " to " + hex(area.start + area.bytes - 1);
}

// Delivered to the thread, the signal ends the whole program: neither caught
// nor ignored, and one whose default action is to end it.
bool ends_program(pid_t tid, int signal)
{
    switch (signal) {
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
        return false;
    default:
        return !in_mask(signal_mask(tid, "SigIgn") | signal_mask(tid, "SigCgt"), signal);
    }
}

}  // namespace

Tracer::Stop Tracer::classify(int status, bool first_stop)
{
    if (WIFEXITED(status))
        return {StopKind::Ended, 0, WEXITSTATUS(status)};
    if (WIFSIGNALED(status))
        return {StopKind::Ended, 0, 128 + WTERMSIG(status)};
    const int signal = WSTOPSIG(status);
    switch (status >> 16) {
    case 0:
        return signal == (SIGTRAP | 0x80) ? Stop{StopKind::CallReturn} : Stop{StopKind::Signal, signal};
    case PTRACE_EVENT_EXEC:
        return {StopKind::Exec};
    case PTRACE_EVENT_SECCOMP:
        return {StopKind::Call};
    case PTRACE_EVENT_CLONE:
    case PTRACE_EVENT_FORK:
    case PTRACE_EVENT_VFORK:
        return {StopKind::NewTask, 0, status >> 16};
    case PTRACE_EVENT_STOP:
        // A new thread's first stop, a stop the program takes with its group,
        // or one the board asked for.
        if (first_stop)
            return {StopKind::NewThread};
        return is_stop_signal(signal) ? Stop{StopKind::GroupStop, signal} : Stop{StopKind::Other};
    default:
        return {StopKind::Other};
    }
}

Tracer::Tracer(const StandIn& stand_in, Simulation& sim)
    : stand_in_(stand_in), sim_(sim), model_(sim.front<Bcm2835Registers>()), program_clock_{[] {
          timespec now{};
          clock_gettime(CLOCK_REALTIME, &now);
          return static_cast<uint64_t>(now.tv_sec) * posix::NS_PER_S;
      }()},
      one_at_a_time_(sim.virtual_clock())
{
    sim_.end_program_with([this] { end_program(); });
}

void Tracer::end_program()
{
    if (program_ > 0 && kill(program_, SIGTERM) == 0)
        ending_ = true;
}

pid_t Tracer::start(char* const argv[])
{
    const std::vector<sock_filter> filter =
        syscall_filter(sim_.scenario().clock == ClockKind::Virtual, stand_in_.device_tree_opened_by_tracer());
    const sock_fprog filter_program{static_cast<unsigned short>(filter.size()),
                                    const_cast<sock_filter*>(filter.data())};
    const std::vector<std::string> files = program_files(argv[0]);
    int refused = ENOENT;
    int go[2], exec_error[2];
    if (pipe2(go, O_CLOEXEC) != 0 || pipe2(exec_error, O_CLOEXEC) != 0)
        throw SetUpFault(std::string("cannot make a pipe: ") + std::strerror(errno));
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        throw SetUpFault(std::string("cannot start the program: ") + std::strerror(errno));
    if (pid == 0) {
        // Runs once the board traces it, under the filter, as the program.
        char byte;
        int error = read(go[0], &byte, 1) == 1 ? 0 : ECHILD;
        if (!error && (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
                       syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter_program) != 0))
            error = errno;
        // As execvp would, but never by a shell: a file the kernel will not
        // run is not taken for a script.
        for (size_t n = 0; !error && n < files.size(); n++) {
            execve(files[n].c_str(), argv, environ);
            if (errno == EACCES)
                refused = EACCES;
            else if (errno != ENOENT && errno != ENOTDIR)
                error = errno;
        }
        if (!error)
            error = refused;
        const ssize_t ignored = write(exec_error[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    close(go[0]);
    close(exec_error[1]);
    posix::UniqueFd go_ahead(go[1]), exec_result(exec_error[0]);
    const long options = PTRACE_O_EXITKILL | PTRACE_O_TRACECLONE | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK |
                         PTRACE_O_TRACEEXEC | PTRACE_O_TRACESECCOMP | PTRACE_O_TRACESYSGOOD;
    if (ptrace(PTRACE_SEIZE, pid, nullptr, options) != 0) {
        const int error = errno;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        throw SetUpFault(std::string("cannot trace the program (ptrace): ") + std::strerror(error));
    }
    const char byte = 1;
    if (write(go_ahead.get(), &byte, 1) != 1)
        throw SetUpFault(std::string("cannot start the program: ") + std::strerror(errno));
    exec_result_ = std::move(exec_result);
    return pid;
}

// Why the program's exec failed, as its child reported it: the pipe closes
// empty on a successful exec.
std::string Tracer::exec_failure() const
{
    int error = 0;
    ssize_t got;
    do
        got = read(exec_result_.get(), &error, sizeof error);
    while (got < 0 && errno == EINTR);
    return got == sizeof error ? std::strerror(error) : "it ended before it started";
}

unsigned Tracer::number(pid_t tid) { return turns_.at(tid, sim_.now_ns()).number; }

int Tracer::run(char* const argv[])
{
    program_ = start(argv);
    seen_.insert(program_);
    turns_.start(program_);
    program_for_signals = program_;
    take_signals();
    if (const std::optional<uint64_t> end_ms = sim_.scenario().end_ms;
        end_ms && sim_.scenario().clock == ClockKind::Real) {
        // On the real clock the program may be asleep when end_ms comes.
        const uint64_t left_ns =
            *end_ms * posix::NS_PER_MS - std::min(*end_ms * posix::NS_PER_MS, sim_.now_ns());
        itimerval at{{0, 0},
                     {static_cast<time_t>(left_ns / posix::NS_PER_S),
                      static_cast<suseconds_t>(left_ns % posix::NS_PER_S / posix::NS_PER_US + 1)}};
        setitimer(ITIMER_REAL, &at, nullptr);
    }
    try {
        for (;;) {
            int status = 0;
            const pid_t tid = wait_for_stop(status);
            if (tid < 0) {
                if (errno != EINTR)
                    throw std::system_error(errno, std::generic_category(), "waitpid");
                sim_.call();  // end_ms, if it has come
                continue;
            }
            const Stop stop = classify(status, seen_.insert(tid).second);
            try {
                if (const std::optional<int> end = serve(tid, stop, argv[0]))
                    return *end;
            } catch (const std::exception&) {
                if (stop.kind == StopKind::Ended || !gone(tid))
                    throw;
            }
            give_turn();
        }
    } catch (...) {
        // Whatever the board cannot serve, the program does not run on from.
        // Its first thread is reported last, once every other one is reaped.
        kill(program_, SIGKILL);
        for (int status = 0;;) {
            const pid_t tid = waitpid(-1, &status, __WALL);
            if ((tid < 0 && errno != EINTR) ||
                (tid == program_ && (WIFEXITED(status) || WIFSIGNALED(status))))
                break;
        }
        throw;
    }
}

void Tracer::resume(pid_t tid, int signal) const
{
    // Taking turns, every call's return is seen: a thread that blocks in
    // the kernel goes on only when its turn comes again.
    if (one_at_a_time_ && turns_.size() > 1)
        ptrace_or_throw(ptrace(PTRACE_SYSCALL, tid, nullptr, static_cast<long>(signal)), "PTRACE_SYSCALL");
    else
        ptrace_or_throw(ptrace(PTRACE_CONT, tid, nullptr, static_cast<long>(signal)), "PTRACE_CONT");
}

bool Tracer::taking_turns() const { return one_at_a_time_ && !ending_ && !dying_; }

bool Tracer::take_turn(pid_t tid, ThreadTurns::Pending pending)
{
    if (!taking_turns() || std::exchange(given_turn_, -1) == tid)
        return true;
    if (tid == turns_.running() && !turns_.must_give_way(sim_.now_ns()))
        return true;
    turns_.wait(tid, ThreadTurns::State::Ready, sim_.now_ns(), pending);
    return false;
}

// Every thread not waiting in a stop is blocked in the kernel (by what only
// the others can end) and every new one has stopped: who runs next is then
// the same on every run.
bool Tracer::settled()
{
    return turns_.all_of([](pid_t tid, const ThreadTurns::Thread& thread) {
        if (thread.state == ThreadTurns::State::Arriving)
            return false;
        if (thread.state != ThreadTurns::State::Blocked || thread.vforked)
            return true;
        const char state = task_state(tid);
        return state == 'S' || state == 'Z' || state == 0;
    });
}

pid_t Tracer::wait_for_stop(int& status)
{
    for (;;) {
        const pid_t running = turns_.running();
        const ThreadTurns::Thread* thread = turns_.find(running);
        const bool in_call = thread && thread->in_call && turns_.size() > 1;
        if (!taking_turns() || !(waiting_to_settle_ || in_call))
            return waitpid(-1, &status, __WALL);
        if (const pid_t tid = waitpid(-1, &status, __WALL | WNOHANG); tid != 0)
            return tid;
        if (in_call) {
            // Asleep in its call, the running thread waits for another.
            const char state = task_state(running);
            if (state == 'S' || state == 'Z' || state == 0)
                turns_.wait(running, ThreadTurns::State::Blocked, sim_.now_ns());
        }
        give_turn();
        if (waiting_to_settle_ || turns_.running() == running)
            posix::sleep_until(posix::monotonic_ns() + SETTLE_POLL_NS);
    }
}

// When no thread has the turn, the next one takes it, and goes on from the
// stop it waits in.
void Tracer::give_turn()
{
    while (taking_turns() && turns_.running() < 0) {
        waiting_to_settle_ = !settled();
        if (waiting_to_settle_)
            return;
        const std::optional<std::pair<pid_t, uint64_t>> next = turns_.next(sim_.now_ns());
        if (!next)
            return;  // all blocked: the world has to wake one
        const auto [tid, from_ns] = *next;
        // Out of its stop, it is being killed with its group (the program
        // ended in another thread): nothing more happens on the board.
        if (task_state(tid) != 't') {
            waiting_to_settle_ = true;
            return;
        }
        if (from_ns > sim_.now_ns())
            sim_.wait(from_ns - sim_.now_ns());  // which may bring end_ms
        const ThreadTurns::Thread thread = *turns_.find(tid);
        turns_.run(tid, sim_.now_ns());
        try {
            switch (thread.pending) {
            case ThreadTurns::Pending::Access:
                given_turn_ = tid;
                serve_fault(tid);
                break;
            case ThreadTurns::Pending::Call:
                given_turn_ = tid;
                serve(tid, Stop{StopKind::Call}, "");
                break;
            case ThreadTurns::Pending::Wake:
                if (std::optional<TraceeRegisters> regs = TraceeRegisters::fetch(tid))
                    regs->skip_syscall(tid, 0);
                resume(tid, 0);
                break;
            case ThreadTurns::Pending::Resume:
                resume(tid, thread.signal);
                break;
            }
        } catch (const std::exception&) {
            if (!gone(tid))
                throw;
            turns_.remove(tid);
        }
        given_turn_ = -1;
    }
}

std::optional<int> Tracer::serve(pid_t tid, Stop stop, const char* program_name)
{
    if (dying_ && stop.kind != StopKind::Ended && !(stop.kind == StopKind::Signal && stop.signal != SIGBUS))
        return std::nullopt;  // left in its stop: the group's end takes it from there
    switch (stop.kind) {
    case StopKind::Ended:
        seen_.erase(tid);
        turns_.remove(tid);
        if (changing_mappings_.erase(tid))
            ++mappings_generation_;
        handed_registers_.erase(tid);
        moving_stand_in_.erase(tid);
        shared_cpu_.end_showing(tid);
        groups_.erase(tid);
        spaces_.erase(tid);  // as its group's leader
        if (tid == program_ && !started_)
            throw SetUpFault(std::string("cannot run ") + program_name + ": " + exec_failure());
        if (tid != program_)
            return std::nullopt;
        // Sealed, it cannot be; if it were, accesses went untrapped.
        if (stand_in_.grown())
            throw TraceFault(std::string("the stand-in ") + stand_in_.path() +
                             " is not empty: the program's accesses may have gone untrapped");
        return stop.status;
    case StopKind::Signal:
        if (stop.signal == SIGBUS) {
            serve_fault(tid);
            break;
        }
        if (ends_program(tid, stop.signal)) {
            dying_ = true;
        } else if (stop.signal == SIGTSTP && in_mask(signal_mask(tid, "SigIgn"), SIGTSTP)) {
            // Ignored, the stop asked of the board too never comes: a later
            // stop from outside is the program's alone.
            stop_asked = false;
        } else if (stop.signal == SIGTERM && ending_) {
            // Caught or ignored: the program goes on past end_ms, served,
            // from the thread that takes it.
            ending_ = false;
            held_.clear();
            for (const pid_t parked : std::exchange(parked_, {}))
                if (one_at_a_time_)
                    turns_.wait(parked, ThreadTurns::State::Ready, sim_.now_ns(),
                                ThreadTurns::Pending::Access);
                else
                    resume(parked, 0);
            if (one_at_a_time_ && turns_.running() != tid) {
                if (turns_.running() >= 0)
                    turns_.wait(turns_.running(), ThreadTurns::State::Ready, sim_.now_ns());
                turns_.run(tid, sim_.now_ns());
            }
        } else if (taking_turns() && tid != turns_.running()) {
            turns_.wait(tid, ThreadTurns::State::Ready, sim_.now_ns(), ThreadTurns::Pending::Resume,
                        stop.signal);
            break;
        }
        resume(tid, stop.signal);
        break;
    case StopKind::GroupStop:
        group_stop(tid, stop.signal);
        break;
    case StopKind::Call:
        switch (serve_call(tid)) {
        case Served::SeeReturn:
            ptrace_or_throw(ptrace(PTRACE_SYSCALL, tid, nullptr, 0L), "PTRACE_SYSCALL");
            break;
        case Served::GoOn:
            resume(tid, 0);
            break;
        case Served::Waits:
            break;
        }
        break;
    case StopKind::CallReturn: {  // a call's entry or return, which the board asked to see
        const CallStop call = call_stop(tid);
        const bool returning = call.returns;
        if (returning) {
            if (changing_mappings_.erase(tid))
                ++mappings_generation_;
            shared_cpu_.end_showing(tid);
            check_result(tid, call.value, call.error);
        }
        if (!taking_turns()) {
            resume(tid, 0);
            break;
        }
        ThreadTurns::Thread& thread = turns_.at(tid, sim_.now_ns());
        thread.in_call = !returning;
        // The running thread goes on once any thread its call woke has
        // come back to its stop; any other waits there for its turn.
        if (tid != turns_.running() || (returning && !settled()))
            turns_.wait(tid, ThreadTurns::State::Ready, sim_.now_ns());
        else
            resume(tid, 0);
        break;
    }
    case StopKind::Exec:
        // The thread that called exec is its group's leader now, in an
        // address space of its own.
        groups_[tid] = tid;
        spaces_.erase(tid);
        started_ = true;
        if (const std::optional<TraceeRegisters> regs = TraceeRegisters::fetch(tid); !regs)
            throw TraceFault("the program is not one the board decodes: it serves x86-64, A64 and 32-bit ARM "
                             "programs");
        else if (sim_.virtual_clock() && !hide_vdso(tid, *regs))
            throw TraceFault("cannot reach the program's auxiliary vector to hide the vDSO from it");
        resume(tid, 0);
        break;
    case StopKind::NewTask: {  // the new one is traced already, numbered here
        unsigned long created = 0;
        if (ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &created) == 0)
            number(static_cast<pid_t>(created));
        // On the real clock the program's tasks may run at once from now on.
        if (!one_at_a_time_)
            shared_cpu_.release(tasks());
        if (!taking_turns() || tid != turns_.running()) {
            resume(tid, 0);
        } else if (stop.status == PTRACE_EVENT_VFORK) {
            // It waits in the kernel until its child execs or ends.
            resume(tid, 0);
            turns_.wait(tid, ThreadTurns::State::Blocked, sim_.now_ns());
            turns_.find(tid)->vforked = true;
        } else {
            turns_.wait(tid, ThreadTurns::State::Ready, sim_.now_ns());  // on once the new one has stopped
        }
        break;
    }
    case StopKind::NewThread:
        if (taking_turns()) {
            const ThreadTurns::Thread& thread = turns_.at(tid, sim_.now_ns());
            turns_.wait(tid, ThreadTurns::State::Ready, thread.at_ns);
            break;
        }
        resume(tid, 0);
        break;
    case StopKind::Other:
        resume(tid, 0);
        break;
    }
    return std::nullopt;
}

// As the program stops with the board (Ctrl-Z, or the terminal's own stop of
// a background job), the board stops with the same signal, so a shell sees
// the job stopped; the SIGCONT that wakes the board goes to the program too.
// A stop sent to the program alone, from outside, stops the program alone:
// the board waits for it, and the SIGCONT sent to it carries the run on.
void Tracer::group_stop(pid_t tid, int signal)
{
    ptrace_or_throw(ptrace(PTRACE_LISTEN, tid, nullptr, nullptr), "PTRACE_LISTEN");
    const bool from_terminal = signal == SIGTTIN || signal == SIGTTOU;
    if (tid != program_ || !(stop_asked.exchange(false) || from_terminal))
        return;
    struct sigaction own {
    }, stopping{};
    stopping.sa_handler = SIG_DFL;
    sigemptyset(&stopping.sa_mask);
    sigaction(signal, &stopping, &own);
    kill(getpid(), signal);  // returns once continued
    sigaction(signal, &own, nullptr);
    kill(program_, SIGCONT);
}

std::vector<pid_t> Tracer::tasks() const
{
    std::vector<pid_t> tids;
    turns_.all_of([&](pid_t tid, const ThreadTurns::Thread&) {
        tids.push_back(tid);
        return true;
    });
    return tids;
}

pid_t Tracer::group_of(pid_t tid)
{
    const auto [at, added] = groups_.try_emplace(tid, tid);
    if (added) {
        std::ifstream status("/proc/" + std::to_string(tid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("Tgid:", 0) == 0)
                at->second = static_cast<pid_t>(std::stol(line.substr(5)));
    }
    return at->second;
}

AddressSpace& Tracer::current_space(pid_t tid)
{
    AddressSpace& space = spaces_[group_of(tid)];
    // Read afresh after any call that may have changed the mappings, and
    // while one is under way in another thread.
    if (space.generation() != mappings_generation_ || !changing_mappings_.empty())
        space.read(tid, stand_in_.device(), stand_in_.inode(), mappings_generation_);
    return space;
}

void Tracer::serve_fault(pid_t tid)
{
    siginfo_t info{};
    ptrace_or_throw(ptrace(PTRACE_GETSIGINFO, tid, nullptr, &info), "PTRACE_GETSIGINFO");
    const uint64_t address = reinterpret_cast<uintptr_t>(info.si_addr);
    AddressSpace& space = current_space(tid);
    const AddressSpace::Region* r = info.si_code == BUS_ADRERR ? space.stand_in_region(address, 1) : nullptr;
    if (!r) {  // the program's own
        dying_ = ends_program(tid, SIGBUS);
        return resume(tid, SIGBUS);
    }
    if (!r->shared)
        throw TraceFault("the program maps " + std::string(stand_in_.path()) +
                         " privately (MAP_PRIVATE) at " + hex(address) +
                         ": a Pi gives its writes there a copy of their own, which the "
                         "board cannot serve");
    if (!take_turn(tid, ThreadTurns::Pending::Access))
        return;
    // Each access costs time on the board's clock, which may bring end_ms:
    // then no access is served any more. The thread steps back once, to take
    // the SIGTERM if it can, then waits in its stop for the program's end.
    if (!ending_)
        sim_.call();
    if (ending_ && !in_mask(signal_mask(tid, "SigBlk"), SIGTERM)) {
        if (held_.insert(tid).second)
            return resume(tid, 0);
        parked_.insert(tid);
        return;
    }
    serve_access(tid, space, address, stand_in_.physical(r->offset, address - r->start));
    resume(tid, 0);
}

void Tracer::serve_access(pid_t tid, AddressSpace& space, uint64_t address, uint64_t offset)
{
    std::optional<TraceeRegisters> regs = TraceeRegisters::fetch(tid);
    if (!regs)
        throw TraceFault("a thread of the program runs an instruction set the board does not decode");
    // Named only when the run ends: an access is served in microseconds.
    const auto at = [&] { return " at pc " + hex(regs->pc()); };
    const mmio::Decoded decoded = decode_at(tid, *regs, space);
    if (const auto* refusal = std::get_if<mmio::Refusal>(&decoded))
        throw TraceFault("the instruction" + at() +
                         " is one the decoder does not know: " + std::string(refusal->instruction_class));
    const auto* access = std::get_if<mmio::MmioAccess>(&decoded);
    if (!access)
        throw TraceFault("the instruction" + at() +
                         " makes no access (its condition fails), yet the fault was at " + hex(address));
    if (access->address != address)
        throw TraceFault("the instruction" + at() + " accesses " + hex(access->address) +
                         ", yet the fault was at " + hex(address));
    const bool load = access->kind == mmio::AccessKind::load;
    const auto what = [&] { return std::to_string(access->size) + "-byte " + (load ? "read" : "write"); };
    const uint64_t start = stand_in_.window_start(), end = start + stand_in_.window_bytes();
    if (offset < start || offset >= end)
        throw TraceFault("a " + what() + at() + " of " + hex(offset) + " is outside " + stand_in_.path() +
                         "'s window (" + hex(start) + " to " + hex(end - 1) + ")");
    if (access->size != 4 || offset % 4 != 0)
        throw TraceFault("a " + what() + at() + " of " + hex(offset) +
                         ": the registers take 32-bit aligned words only");
    const uint32_t reg = static_cast<uint32_t>(offset - stand_in_.peripheral_base());
    // By the first access the program has mapped what its library maps.
    if (accesses_ == 0) {
        std::vector<DeviceMapping> mappings;
        for (const AddressSpace::Region& r : spaces_[group_of(tid)].stand_in_regions())
            mappings.push_back({r.offset, r.end - r.start});
        model_.name_lines(wiringpi_mappings(mappings) ? Naming::WiringPi : Naming::Bcm2835);
    }
    uint32_t loaded = 0;
    try {
        if (load)
            loaded = model_.read(reg, number(tid));
        else
            model_.write(reg, static_cast<uint32_t>(access->value), number(tid));
    } catch (const RegisterFault& e) {
        throw TraceFault(e.what());
    }
    std::visit([&](auto& set) { mmio::complete(set, *access, loaded); }, regs->set());
    regs->store(tid);
    accesses_++;
}

Tracer::Served Tracer::serve_call(pid_t tid)
{
    unsigned long message = 0;
    ptrace_or_throw(ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &message), "PTRACE_GETEVENTMSG");
    const TracedCall& call = traced_call(message);
    if (call.kind == CallKind::ChangesMappings) {
        changing_mappings_.insert(tid);
        return Served::SeeReturn;
    }
    if (call.kind == CallKind::ForeignEntry)
        throw TraceFault(std::string("the program makes a system call through ") + call.name +
                         ", which the board does not serve");
    if (call.kind == CallKind::SetsUpIoUring)
        throw TraceFault("the program sets up an io_uring (io_uring_setup()): the kernel reads the requests "
                         "from its memory and carries them out with no system call the board sees, which the "
                         "board cannot serve");
    std::optional<TraceeRegisters> regs = TraceeRegisters::fetch(tid);
    if (!regs)
        throw TraceFault("a thread of the program runs an instruction set the board does not decode");
    const auto argument = [&](unsigned n) { return regs->syscall_argument(n); };
    // The memory the board reads or writes for a call it serves itself.
    const auto handed = [&](unsigned n) { refuse_register(tid, *regs, argument(n), 1); };
    switch (call.kind) {
    case CallKind::MapsFile:
        changing_mappings_.insert(tid);
        place_stand_in(tid, *regs);
        return Served::SeeReturn;
    case CallKind::MovesMapping:
        changing_mappings_.insert(tid);
        if (current_space(tid).stand_in_region(argument(0), 1))
            moving_stand_in_[tid] = {regs->wide(), argument(2)};
        return Served::SeeReturn;
    case CallKind::ReadsCpus: {
        handed(2);
        const auto target = static_cast<pid_t>(argument(0));
        if (!shared_cpu_.shared() || (target != 0 && !turns_.find(target)))
            break;
        shared_cpu_.show_given(tid, target == 0 ? tid : target);
        return Served::SeeReturn;
    }
    case CallKind::ChoosesCpus:
        handed(2);
        shared_cpu_.release(tasks());
        break;
    case CallKind::NamesBuffers:
        refuse_registers_named(tid, *regs, call.buffers);
        // Its other arguments as any call's (recvmmsg's timeout).
        [[fallthrough]];
    case CallKind::WindowArgument:
        if (std::optional<std::string> line = register_argument(tid, *regs)) {
            handed_registers_[tid] = std::move(*line);
            return Served::SeeReturn;
        }
        break;
    case CallKind::OpensPath:
        handed(call.path_argument);
        open_board_device_tree(tid, *regs, call.path_argument);
        break;
    case CallKind::Sleeps:
        handed(0);
        return sleep_on_board(tid, *regs, argument(0), call.time32, CLOCK_MONOTONIC, false);
    case CallKind::SleepsOnClock:
        handed(2);
        return sleep_on_board(tid, *regs, argument(2), call.time32, static_cast<int>(argument(0)),
                              (argument(1) & TIMER_ABSTIME) != 0);
    case CallKind::ReadsClock:
    case CallKind::ReadsTimeOfDay:
    case CallKind::ReadsTime: {
        handed(call.kind == CallKind::ReadsClock ? 1 : 0);
        if (call.kind == CallKind::ReadsTimeOfDay)
            handed(1);
        if (!take_turn(tid, ThreadTurns::Pending::Call))
            return Served::Waits;
        // The virtual clock: each read costs its time on the board first
        // (and none once the end has come).
        if (!ending_)
            sim_.spend(CLOCK_READ_COST_NS);
        const int clock = call.kind == CallKind::ReadsClock ? static_cast<int>(argument(0)) : CLOCK_REALTIME;
        if (const std::optional<uint64_t> ns = program_clock_.read_ns(clock, sim_.now_ns()))
            regs->skip_syscall(tid, answer_clock_read(tid, call, *regs, *ns));
        break;
    }
    case CallKind::ChangesMappings:
    case CallKind::ForeignEntry:
    case CallKind::SetsUpIoUring:
        break;
    }
    return Served::GoOn;
}

// A mapping of the stand-in is placed in the window area, the lowest gap
// there that holds it, so that the filter sees any call later handed an
// address in it; one the program places itself outside it (MAP_FIXED), or one
// the area has no room for, the board cannot serve.
void Tracer::place_stand_in(pid_t tid, TraceeRegisters& regs) const
{
    const uint64_t flags = regs.syscall_argument(3);
    if (flags & MAP_ANONYMOUS)
        return;
    struct stat file {};
    const std::string fd = "/proc/" + std::to_string(tid) + "/fd/" + std::to_string(regs.syscall_argument(4));
    if (stat(fd.c_str(), &file) != 0 || !stand_in_.is(file))
        return;
    const WindowArea area = regs.wide() ? WINDOW_AREA_64 : WINDOW_AREA_32;
    const auto page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const uint64_t bytes = (regs.syscall_argument(1) + page - 1) / page * page;
    if (flags & (MAP_FIXED | MAP_FIXED_NOREPLACE)) {
        if (!inside(area, regs.syscall_argument(0), bytes))
            throw TraceFault(outside_window_area(regs.syscall_argument(0), area));
        return;
    }
    uint64_t at = area.start;
    std::ifstream maps("/proc/" + std::to_string(tid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        unsigned long long start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx", &start, &end) != 2 || end <= at)
            continue;
        if (start >= at + bytes)
            break;
        at = end;
    }
    if (!inside(area, at, bytes))
        throw TraceFault("the program maps " + std::to_string(bytes) + " more bytes of " + stand_in_.path() +
                         ", for which the area where the board keeps its mappings (" + range(area) +
                         ") has no room");
    regs.set_syscall_argument(0, at);
    regs.store(tid);
}

std::string Tracer::outside_window_area(uint64_t address, const WindowArea& area) const
{
    return "the program maps " + std::string(stand_in_.path()) + " at " + hex(address) +
           ", outside the area where the board keeps its mappings (" + range(area) +
           "): a system call handed an address there would go unseen, which the board cannot serve";
}

std::string Tracer::register_handed(const TraceeRegisters& regs, const AddressSpace::Region& region,
                                    uint64_t address) const
{
    return "the program hands " + call_name(regs.wide(), regs.syscall_number()) + " the address of " +
           hex(stand_in_.physical(region.offset, address - region.start)) + " in " + stand_in_.path() +
           "'s window: the kernel would make that access for it, which the board cannot serve";
}

// A call the filter hands the board for an argument that holds an address
// in the window area: if one holds a register, the line to end the run with
// should the call fail with EFAULT, as the kernel's access meets the
// stand-in's end. Whether the argument is an address, and whether the kernel
// accesses it, only the call's result tells.
std::optional<std::string> Tracer::register_argument(pid_t tid, const TraceeRegisters& regs)
{
    const AddressSpace& space = current_space(tid);
    const std::vector<KnownCall>& calls = known_calls(regs.wide());
    const uint64_t nr = regs.syscall_number();
    const unsigned taken = nr < calls.size() ? calls[nr].registers : 6;
    for (unsigned n = 0; n < taken; n++)
        if (const AddressSpace::Region* r = space.stand_in_region(regs.syscall_argument(n), 1))
            return register_handed(regs, *r, regs.syscall_argument(n));
    return std::nullopt;
}

// On a Pi the kernel would read or write the register for the program; here
// it meets the stand-in's end, an access the board never sees, so cannot
// serve. `owner` is the thread whose memory holds the bytes.
void Tracer::refuse_register(pid_t owner, const TraceeRegisters& regs, uint64_t address, uint64_t bytes)
{
    if (const AddressSpace::Region* r = current_space(owner).stand_in_region(address, bytes))
        throw TraceFault(register_handed(regs, *r, std::max(address, r->start)));
}

// A call handed arrays of buffers: each buffer, and each array, is refused if
// it lies in the window, as the kernel reads them before it makes any access.
void Tracer::refuse_registers_named(pid_t tid, const TraceeRegisters& regs, Buffers buffers)
{
    const uint64_t word = regs.wide() ? 8 : 4;
    const auto argument = [&](unsigned n) { return regs.syscall_argument(n); };
    // Words of the program's size, or of the kernel's 64 bits where its
    // structure has them whatever the program (an iocb).
    const auto read_words = [&](uint64_t address, uint64_t count, uint64_t size) {
        refuse_register(tid, regs, address, count * size);
        std::vector<uint64_t> words(count);
        std::vector<uint8_t> bytes(count * size);
        const size_t got = read_memory(tid, address, bytes.data(), bytes.size()) / size;
        words.resize(got);
        for (size_t n = 0; n < got; n++) {
            uint32_t narrow = 0;
            if (size == 8) {
                std::memcpy(&words[n], &bytes[n * 8], 8);
            } else {
                std::memcpy(&narrow, &bytes[n * 4], 4);
                words[n] = narrow;
            }
        }
        return words;
    };
    // The kernel takes no more than UIO_MAXIOV of them.
    constexpr uint64_t MOST_VECTORS = 1024;
    const auto vectors = [&](pid_t owner, uint64_t array, uint64_t count) {
        const std::vector<uint64_t> v = read_words(array, 2 * std::min(count, MOST_VECTORS), word);
        for (size_t n = 0; n + 1 < v.size(); n += 2)
            refuse_register(owner, regs, v[n], v[n + 1]);
    };
    // A msghdr: name, its length, the iovecs, their count, the control
    // buffer, its length, the flags; an mmsghdr's one more word.
    constexpr uint64_t MESSAGE_WORDS = 7, MESSAGES_WORDS = 8;
    const auto message = [&](uint64_t address) {
        const std::vector<uint64_t> m = read_words(address, MESSAGE_WORDS, word);
        if (m.size() < MESSAGE_WORDS)
            return;
        refuse_register(tid, regs, m[0], m[1] & UINT32_MAX);
        vectors(tid, m[2], m[3]);
        refuse_register(tid, regs, m[4], m[5]);
    };
    switch (buffers) {
    case Buffers::Vectors:
        vectors(tid, argument(1), argument(2));
        break;
    case Buffers::ProcessVectors: {
        vectors(tid, argument(1), argument(2));
        // The other process's buffers, if it is one of the program's (no
        // other maps the stand-in).
        const auto other = static_cast<pid_t>(argument(0));
        if (seen_.count(other))
            vectors(other, argument(3), argument(4));
        else
            refuse_register(tid, regs, argument(3), 2 * std::min(argument(4), MOST_VECTORS) * word);
        break;
    }
    case Buffers::Message:
        message(argument(1));
        break;
    case Buffers::Messages:
        for (uint64_t n = 0; n < std::min(argument(2), MOST_VECTORS); n++)
            message(argument(1) + n * MESSAGES_WORDS * word);
        break;
    case Buffers::AioBlocks: {
        // An iocb's words: its data, key and flags, opcode and descriptor,
        // buffer, bytes (or the buffer's iovecs and their count), ...
        constexpr uint64_t MOST_BLOCKS = 65536, IOCB_WORDS = 8;
        for (const uint64_t block : read_words(argument(2), std::min(argument(1), MOST_BLOCKS), word)) {
            const std::vector<uint64_t> b = read_words(block, IOCB_WORDS, 8);
            if (b.size() < IOCB_WORDS)
                continue;
            const auto opcode = static_cast<uint16_t>(b[2]);
            if (opcode == IOCB_CMD_PREAD || opcode == IOCB_CMD_PWRITE)
                refuse_register(tid, regs, b[3], b[4]);
            else if (opcode == IOCB_CMD_PREADV || opcode == IOCB_CMD_PWRITEV)
                vectors(tid, b[3], b[4]);
        }
        break;
    }
    case Buffers::None:
        break;
    }
}

// As a call the board asked to see returns: a register handed to it the
// kernel tried to access, or a mapping of the stand-in moved out of the area.
void Tracer::check_result(pid_t tid, int64_t value, bool error)
{
    if (auto handed = handed_registers_.extract(tid); handed && error && value == -EFAULT)
        throw TraceFault(handed.mapped());
    if (auto moving = moving_stand_in_.extract(tid); moving && !error) {
        const WindowArea area = moving.mapped().wide ? WINDOW_AREA_64 : WINDOW_AREA_32;
        const uint64_t address =
            moving.mapped().wide ? static_cast<uint64_t>(value) : static_cast<uint32_t>(value);
        if (!inside(area, address, moving.mapped().bytes))
            throw TraceFault(outside_window_area(address, area));
    }
}

// A path in /proc/device-tree, which a PC's kernel has not, opens the board's
// device tree where it serves it: the new path is written below the thread's
// stack (past any red zone), which the call reads before the program runs on.
void Tracer::open_board_device_tree(pid_t tid, TraceeRegisters& regs, unsigned path_argument) const
{
    constexpr std::string_view LINK = StandIn::DEVICE_TREE_LINK;
    std::string path(PATH_MAX, '\0');
    path.resize(read_memory(tid, regs.syscall_argument(path_argument), path.data(), path.size()));
    path.resize(std::min(path.find('\0'), path.size()));
    if (!path.starts_with(LINK) || (path.size() > LINK.size() && path[LINK.size()] != '/'))
        return;
    const std::string turned = std::string(StandIn::DEVICE_TREE_PATH) + path.substr(LINK.size()) + '\0';
    constexpr uint64_t BEYOND_RED_ZONE = 256;
    const uint64_t at = (regs.stack_pointer() - BEYOND_RED_ZONE - turned.size()) & ~uint64_t{15};
    if (!write_memory(tid, at, turned.data(), turned.size()))
        return;
    regs.set_syscall_argument(path_argument, at);
    regs.store(tid);
}

// The virtual clock: the sleep passes on the board's clock at once, and the
// call returns as if it had slept. Taking turns, the thread sleeps until its
// time, others running meanwhile.
Tracer::Served Tracer::sleep_on_board(pid_t tid, TraceeRegisters& regs, uint64_t request, bool time32,
                                      int clock, bool absolute)
{
    int64_t seconds = 0, nanoseconds = 0;
    if (time32) {
        int32_t fields[2];
        if (read_memory(tid, request, fields, sizeof fields) != sizeof fields)
            return skip(regs, tid, -EFAULT);
        seconds = fields[0];
        nanoseconds = fields[1];
    } else {
        int64_t fields[2];
        if (read_memory(tid, request, fields, sizeof fields) != sizeof fields)
            return skip(regs, tid, -EFAULT);
        seconds = fields[0];
        nanoseconds = fields[1];
    }
    if (seconds < 0 || nanoseconds < 0 || nanoseconds >= static_cast<int64_t>(posix::NS_PER_S))
        return skip(regs, tid, -EINVAL);
    int64_t ns = seconds * static_cast<int64_t>(posix::NS_PER_S) + nanoseconds;
    if (absolute) {
        // Until a time on the clock as the program reads it.
        timespec now{};
        if (const std::optional<uint64_t> board_ns = program_clock_.read_ns(clock, sim_.now_ns()))
            now = posix::to_timespec(*board_ns);
        else if (clock_gettime(clock, &now) != 0)
            return skip(regs, tid, -EINVAL);
        ns -= now.tv_sec * static_cast<int64_t>(posix::NS_PER_S) + now.tv_nsec;
    }
    const uint64_t wake_ns = sim_.now_ns() + static_cast<uint64_t>(std::max<int64_t>(ns, 0));
    if (taking_turns()) {
        turns_.wait(tid, ThreadTurns::State::Sleeping, wake_ns, ThreadTurns::Pending::Wake);
        return Served::Waits;
    }
    if (wake_ns > sim_.now_ns())
        sim_.wait(wake_ns - sim_.now_ns());
    return skip(regs, tid, 0);
}

}  // namespace boardsim::registers
