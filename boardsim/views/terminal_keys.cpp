// SPDX-License-Identifier: GPL-3.0-or-later
#include "terminal_keys.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "posix/clock.h"

namespace boardsim {
namespace {

constexpr uint64_t POLL_INTERVAL_NS = 1'000'000;

// Signals whose default action ends the process: from outside (a kill, the
// terminal, a closed pipe), an abort, or a fault of the program. The program
// installs no handlers, so it still dies of the signal, after the terminal has
// its mode back.
constexpr int ENDING_SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1,
                                  SIGUSR2, SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL};

// What the signal handlers share with the rest: the terminal's own mode, and
// whether ours may be in force.
termios terminal_mode{};
volatile sig_atomic_t ours_in_force = 0;

// Our handlers, only where the action was the default one: a signal the
// program's parent ignores (nohup, a background job of a script) stays ignored.
bool installed[NSIG] = {};

void restore_terminal()
{
    if (ours_in_force && tcsetattr(STDIN_FILENO, TCSANOW, &terminal_mode) == 0)
        ours_in_force = 0;
}

extern "C" void on_ending_signal(int sig)
{
    restore_terminal();
    // SA_RESETHAND has put the default action back; the signal is delivered
    // as the handler returns.
    raise(sig);
}

// Stops the process as Ctrl-Z always does, with the terminal in its own mode
// meanwhile; ours comes back at the next read once the process is continued.
extern "C" void on_stop(int)
{
    const int saved_errno = errno;
    restore_terminal();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigaction(SIGTSTP, &action, nullptr);
    // Held back while this handler runs; it stops the process once unblocked.
    kill(getpid(), SIGTSTP);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    action.sa_handler = on_stop;
    action.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &action, nullptr);
    errno = saved_errno;
}

void install(int sig, void (*handler)(int), int flags)
{
    struct sigaction was {};
    if (sigaction(sig, nullptr, &was) != 0 || was.sa_handler != SIG_DFL)
        return;
    struct sigaction ours {};
    ours.sa_handler = handler;
    ours.sa_flags = flags;
    sigemptyset(&ours.sa_mask);
    installed[sig] = sigaction(sig, &ours, nullptr) == 0;
}

void uninstall(int sig)
{
    if (!installed[sig])
        return;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);
    installed[sig] = false;
}

// Job control holds only on the process's own terminal; another one is ours to use.
bool in_foreground()
{
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    return foreground == getpgrp() || (foreground < 0 && errno == ENOTTY);
}

// No echo, no line buffering, and reads that never wait. Signals stay on, so
// Ctrl-C and Ctrl-Z act as they always do.
bool enter_our_mode()
{
    termios mode{};
    if (!in_foreground() || tcgetattr(STDIN_FILENO, &mode) != 0)
        return false;
    terminal_mode = mode;
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    // Set first: a signal that comes before the change finds nothing to undo.
    ours_in_force = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) == 0)
        return true;
    ours_in_force = 0;
    return false;
}

}  // namespace

std::unique_ptr<TerminalKeys> TerminalKeys::open(OnKey on_key)
{
    if (!isatty(STDIN_FILENO))
        return nullptr;
    return std::make_unique<TerminalKeys>(std::move(on_key));
}

TerminalKeys::TerminalKeys(OnKey on_key) : on_key_(std::move(on_key))
{
    for (int sig : ENDING_SIGNALS)
        install(sig, on_ending_signal, SA_RESETHAND);
    install(SIGTSTP, on_stop, SA_RESTART);
    enter_our_mode();
}

TerminalKeys::~TerminalKeys()
{
    restore_terminal();
    for (int sig : ENDING_SIGNALS)
        uninstall(sig);
    uninstall(SIGTSTP);
}

bool TerminalKeys::ready() { return usable_ && (ours_in_force || enter_our_mode()); }

void TerminalKeys::read_keys()
{
    char typed[64];
    ssize_t got = 0;
    while ((got = read(STDIN_FILENO, typed, sizeof typed)) > 0)
        for (const char* c = typed; c != typed + got; c++)
            if (*c >= '1' && *c <= '4')
                on_key_(*c - '1');
    if (got < 0 && errno != EINTR && errno != EAGAIN)
        usable_ = false;
}

void TerminalKeys::poll(uint64_t now_ns)
{
    if (now_ns < next_poll_ns_)
        return;
    next_poll_ns_ = now_ns + POLL_INTERVAL_NS;
    if (ready())
        read_keys();
}

bool TerminalKeys::sleep_for(uint64_t ns)
{
    const timespec span = posix::to_timespec(ns);
    if (!ready())
        return nanosleep(&span, nullptr) != 0;
    pollfd in{STDIN_FILENO, POLLIN, 0};
    const int woken = ppoll(&in, 1, &span, nullptr);
    if (woken == 0)
        return false;
    if (woken > 0 && (in.revents & POLLIN))
        read_keys();
    else if (woken > 0)
        usable_ = false;  // hung up: there is nothing more to read
    return true;
}

}  // namespace boardsim
