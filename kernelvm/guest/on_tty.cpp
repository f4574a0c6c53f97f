// SPDX-License-Identifier: GPL-3.0-or-later
// on-tty OUT CMD [ARG...]: runs CMD with its standard output on a pseudo-terminal,
// as at a console, and copies what it prints there to OUT byte for byte.
// Ends with CMD's status (128 + signal when a signal ended it) and passes
// SIGTERM and SIGINT on to it.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

volatile sig_atomic_t child = 0;

void forward(int signal)
{
    if (child > 0)
        kill(child, signal);
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "on-tty: %s: %s\n", what, std::strerror(errno));
    std::exit(125);
}

bool write_all(int fd, const char* data, ssize_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: on-tty OUT CMD [ARG...]\n");
        return 125;
    }
    int out = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0)
        fail(argv[1]);

    // Raw output: the program's bytes, with no newline translation.
    termios raw{};
    cfmakeraw(&raw);
    raw.c_oflag &= ~OPOST;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, &raw, nullptr) < 0)
        fail("openpty");
    fcntl(master, F_SETFD, FD_CLOEXEC);

    // Signals held until the child's id is known, so none is lost in between.
    sigset_t forwarded, previous;
    sigemptyset(&forwarded);
    sigaddset(&forwarded, SIGTERM);
    sigaddset(&forwarded, SIGINT);
    sigprocmask(SIG_BLOCK, &forwarded, &previous);
    struct sigaction action {};
    action.sa_handler = forward;
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    pid_t pid = fork();
    if (pid < 0)
        fail("fork");
    if (pid == 0) {
        signal(SIGTERM, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        dup2(slave, STDOUT_FILENO);
        close(slave);
        execvp(argv[2], argv + 2);
        std::fprintf(stderr, "on-tty: %s: %s\n", argv[2], std::strerror(errno));
        _exit(errno == ENOENT ? 127 : 126);
    }
    child = pid;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    close(slave);

    // The master reads EIO once every copy of the terminal is closed.
    std::array<char, 4096> buffer{};
    for (;;) {
        ssize_t n = read(master, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (!write_all(out, buffer.data(), n))
            fail(argv[1]);
    }

    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            fail("waitpid");
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
