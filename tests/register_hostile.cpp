// SPDX-License-Identifier: GPL-3.0-or-later
// Unusual and hostile programs for the register-level board's tests: each
// case maps the memory device's GPIO block itself (/dev/mem, or /dev/gpiomem
// where the board gives an ordinary user only that) and tries what a library
// never does, printing what the system gave back. It maps a memory device:
// it is run under bcm2835-sim only.
// Usage: register_hostile CASE
#include <fcntl.h>
#include <linux/aio_abi.h>
#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "program_cases.h"
#include "word_access.h"

namespace {

using boardtest::load_word;
using boardtest::store_word;

// GPIO registers, as word indexes into the block.
constexpr unsigned WORD = sizeof(uint32_t);
constexpr unsigned GPFSEL1 = 0x04 / WORD, GPSET0 = 0x1c / WORD, GPLEV0 = 0x34 / WORD;
constexpr unsigned LED = 17;

struct Window {
    int fd;
    const char* path;
    volatile uint32_t* gpio;
};

Window map_gpio_block()
{
    Window w{open("/dev/mem", O_RDWR | O_SYNC | O_CLOEXEC), "/dev/mem", nullptr};
    off_t offset = 0x20200000;
    if (w.fd < 0 && errno == ENOENT) {
        w = {open("/dev/gpiomem", O_RDWR | O_SYNC | O_CLOEXEC), "/dev/gpiomem", nullptr};
        offset = 0;
    }
    if (w.fd < 0) {
        std::perror(w.path);
        std::exit(1);
    }
    void* mapped = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, w.fd, offset);
    if (mapped == MAP_FAILED) {
        std::perror("mmap");
        std::exit(1);
    }
    w.gpio = static_cast<volatile uint32_t*>(mapped);
    return w;
}

// The LED's line as an output, driven high and read back: 1 only if the
// accesses reached the board.
void drive_led(const Window& w)
{
    store_word(&w.gpio[GPFSEL1], 1u << ((LED - 10) * 3));
    store_word(&w.gpio[GPSET0], 1u << LED);
    std::printf("GPIO %u reads %u\n", LED, (load_word(&w.gpio[GPLEV0]) >> LED) & 1);
}

void report(const char* what, long result)
{
    std::printf("%s: %s\n", what, result < 0 ? std::strerror(errno) : "done");
}

void report_errno(const char* what, long negative_errno)
{
    std::printf("%s: %s\n", what,
                negative_errno < 0 ? std::strerror(static_cast<int>(-negative_errno)) : "done");
}

// A write by the kernel's asynchronous I/O: its result, a negative errno.
long through_aio(int fd, const void* buffer, size_t length, uint64_t offset)
{
    aio_context_t context = 0;
    if (syscall(SYS_io_setup, 1, &context) != 0)
        return -errno;
    iocb block{};
    block.aio_fildes = static_cast<uint32_t>(fd);
    block.aio_lio_opcode = IOCB_CMD_PWRITE;
    block.aio_buf = reinterpret_cast<uintptr_t>(buffer);
    block.aio_nbytes = length;
    block.aio_offset = static_cast<int64_t>(offset);
    iocb* blocks[] = {&block};
    io_event event{};
    if (syscall(SYS_io_submit, context, 1, blocks) != 1 ||
        syscall(SYS_io_getevents, context, 1, 1, &event, nullptr) != 1)
        return -errno;
    syscall(SYS_io_destroy, context);
    return event.res;
}

// What the growth attempts left of the stand-in, then an access that must
// still trap.
int report_size_then_drive_led(const Window& w)
{
    struct stat after {};
    if (fstat(w.fd, &after) != 0)
        return 1;
    std::printf("%s: %jd bytes, %jd blocks\n", w.path, static_cast<intmax_t>(after.st_size),
                static_cast<intmax_t>(after.st_blocks));
    drive_led(w);
    return 0;
}

// Every way a program has to give the stand-in a byte or a page, each of
// which the kernel refuses; the LED then still reaches the board.
int grow()
{
    const Window w = map_gpio_block();
    const std::array<char, 4096> page{1};
    const uint64_t inside = 0x20200000;
    report("write", write(w.fd, page.data(), 1));
    report("pwrite", pwrite(w.fd, page.data(), page.size(), inside));
    const iovec vector{const_cast<char*>(page.data()), page.size()};
    report("pwritev", pwritev(w.fd, &vector, 1, inside));
    report("ftruncate", ftruncate(w.fd, inside + page.size()));
    report("fallocate", fallocate(w.fd, 0, inside, page.size()));
    report("fallocate keeping the size", fallocate(w.fd, FALLOC_FL_KEEP_SIZE, inside, page.size()));
    report("truncate", truncate(w.path, inside + page.size()));
    std::array<char, 256> link{};
    const ssize_t length = readlink(w.path, link.data(), link.size() - 1);
    report("truncate of where it leads", length < 0 ? -1 : truncate(link.data(), inside + page.size()));
    report("truncate through /proc/self/root",
           truncate((std::string("/proc/self/root") + w.path).c_str(), inside + page.size()));
    // A source on the stand-in's own file system, so the copy is tried.
    const int source = memfd_create("source", MFD_CLOEXEC);
    if (source < 0 || write(source, page.data(), page.size()) != page.size())
        return 1;
    off_t from = 0;
    report("sendfile", sendfile(w.fd, source, &from, page.size()));
    loff_t from_offset = 0, to_offset = inside;
    report("copy_file_range", copy_file_range(source, &from_offset, w.fd, &to_offset, page.size(), 0));
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0 || write(pipe_ends[1], page.data(), page.size()) != page.size())
        return 1;
    loff_t splice_offset = inside;
    report("splice", splice(pipe_ends[0], nullptr, w.fd, &splice_offset, page.size(), 0));
    report_errno("asynchronous write", through_aio(w.fd, page.data(), page.size(), inside));
    return report_size_then_drive_led(w);
}

// A writer on one descriptor number while another thread puts the stand-in
// there and takes it away again.
int grow_racing_dup2()
{
    const Window w = map_gpio_block();
    const int target = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int null_fd = dup(target);
    std::atomic<bool> done{false};
    std::atomic<long> refused{0};
    std::thread writer([&] {
        const char byte = 0;
        while (!done)
            if (write(target, &byte, 1) < 0 && errno == EPERM)
                refused++;
    });
    for (int n = 0; n < 2000; n++) {
        dup2(w.fd, target);
        dup2(null_fd, target);
    }
    done = true;
    writer.join();
    return report_size_then_drive_led(w);
}

#if defined(__x86_64__)
// ftruncate by the i386 entry, with x86-64's own call number for it as x32.
int grow_by_int_0x80()
{
    const Window w = map_gpio_block();
    long result = 93;  // i386 ftruncate
    asm volatile("int $0x80" : "+a"(result) : "b"(w.fd), "c"(0x21000000) : "memory");
    std::printf("int 0x80 ftruncate: %ld\n", result);
    drive_led(w);
    return 0;
}

int grow_by_x32()
{
    const Window w = map_gpio_block();
    long result = 0x40000000 | 77;  // x32 ftruncate
    asm volatile("syscall" : "+a"(result) : "D"(w.fd), "S"(0x21000000) : "rcx", "r11", "memory");
    std::printf("x32 ftruncate: %ld\n", result);
    drive_led(w);
    return 0;
}
#endif

// A process's stat line past its name (which may hold anything but ends at
// the last ')'): its state letter, then its parent's pid, ...
std::string stat_after_name(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t name_end = line.rfind(") ");
    return name_end == std::string::npos ? "" : line.substr(name_end + 2);
}

char state_of(pid_t pid)
{
    const std::string fields = stat_after_name(pid);
    return fields.empty() ? '?' : fields[0];
}

pid_t parent_of(pid_t pid)
{
    const std::string fields = stat_after_name(pid);
    return fields.size() < 2 ? 0 : std::atoi(fields.c_str() + 2);
}

bool is_stopped(char state) { return state == 'T' || state == 't'; }

// Another process stops the program and carries it on: meanwhile the board
// runs, serving that other process's accesses. SIGSTOP, not a terminal's
// SIGTSTP, which the kernel drops in an orphaned process group, as the
// suite's may be.
int stop_from_outside(const Window& w)
{
    const int signal = SIGSTOP;
    const pid_t program = getpid();
    std::fflush(stdout);
    const pid_t other = fork();
    if (other < 0)
        return 1;
    if (other == 0) {
        kill(program, signal);
        while (!is_stopped(state_of(program)))
            usleep(1000);
        const pid_t board = parent_of(program);
        std::printf("the program stopped (%s), the board %s\n", strsignal(signal),
                    is_stopped(state_of(board)) ? "stopped" : "running");
        drive_led(w);
        std::fflush(stdout);
        kill(program, SIGCONT);
        _exit(0);
    }
    int status = 0;
    while (waitpid(other, &status, 0) < 0)
        if (errno != EINTR)
            return 1;
    std::printf("the program carried on\n");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int stopped_from_outside() { return stop_from_outside(map_gpio_block()); }

// At a terminal: Ctrl-Z, which the program ignores, then (after a line on
// standard input) a stop from outside.
int ignores_terminal_stop()
{
    const Window w = map_gpio_block();
    std::signal(SIGTSTP, SIG_IGN);
    std::printf("ignoring Ctrl-Z\n");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 1;
    return stop_from_outside(w);
}

// A system call handed a register's address: the kernel, not the program,
// would make the access.
int write_from_register()
{
    const Window w = map_gpio_block();
    return write(STDOUT_FILENO, const_cast<uint32_t*>(&w.gpio[GPLEV0]), 4) == 4 ? 0 : 3;
}

int read_into_register()
{
    const Window w = map_gpio_block();
    const int zero = open("/dev/zero", O_RDONLY | O_CLOEXEC);
    return read(zero, const_cast<uint32_t*>(&w.gpio[GPSET0]), 4) == 4 ? 0 : 3;
}

void* level_register(const Window& w) { return const_cast<uint32_t*>(&w.gpio[GPLEV0]); }

// Any call, not only those that take buffers.
int register_to_uname()
{
    const Window w = map_gpio_block();
    return uname(static_cast<utsname*>(level_register(w))) == 0 ? 0 : 3;
}

// A register's address where the kernel makes no access: writing to
// /dev/null reads nothing, madvise and msync take the mapping's address.
int register_untouched()
{
    const Window w = map_gpio_block();
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    report("write to /dev/null", write(null_fd, level_register(w), 4));
    report("madvise", madvise(const_cast<uint32_t*>(w.gpio), 4096, MADV_NORMAL));
    report("msync", msync(const_cast<uint32_t*>(w.gpio), 4096, MS_SYNC));
    drive_led(w);
    return 0;
}

// A register's address left in the registers a call does not take, while the
// call fails for an address of the program's own: the program's EFAULT.
int register_beside_a_call()
{
    const Window w = map_gpio_block();
    void* level = level_register(w);
    const uintptr_t no_memory = 8;
    report("uname", syscall(SYS_uname, no_memory, level, level, level, level, level));
    drive_led(w);
    return 0;
}

// A register among the buffers of an array the call is handed: the program's
// own buffer first, then the register.
int register_in_iovec()
{
    const Window w = map_gpio_block();
    char own[] = "own ";
    const iovec buffers[] = {{own, 4}, {level_register(w), 4}};
    return writev(STDOUT_FILENO, buffers, 2) == 8 ? 0 : 3;
}

int register_in_message()
{
    const Window w = map_gpio_block();
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends) != 0 || send(ends[0], "word", 4, 0) != 4)
        return 1;
    iovec into{level_register(w), 4};
    msghdr message{};
    message.msg_iov = &into;
    message.msg_iovlen = 1;
    return recvmsg(ends[1], &message, 0) == 4 ? 0 : 3;
}

int register_in_messages()
{
    const Window w = map_gpio_block();
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends) != 0)
        return 1;
    char own[] = "own";
    iovec first{own, 3}, second{level_register(w), 4};
    mmsghdr messages[2]{};
    messages[0].msg_hdr.msg_iov = &first;
    messages[0].msg_hdr.msg_iovlen = 1;
    messages[1].msg_hdr.msg_iov = &second;
    messages[1].msg_hdr.msg_iovlen = 1;
    return sendmmsg(ends[0], messages, 2, 0) == 2 ? 0 : 3;
}

// A register as an argument of a call that names buffers, beside them.
int register_as_timeout()
{
    const Window w = map_gpio_block();
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends) != 0 || send(ends[0], "word", 4, 0) != 4)
        return 1;
    char own[4];
    iovec into{own, sizeof own};
    mmsghdr message{};
    message.msg_hdr.msg_iov = &into;
    message.msg_hdr.msg_iovlen = 1;
    return recvmmsg(ends[1], &message, 1, 0, static_cast<timespec*>(level_register(w))) == 1 ? 0 : 3;
}

// The register as the other side of process_vm_readv: the program's own
// memory, read by the kernel.
int register_read_by_process_vm()
{
    const Window w = map_gpio_block();
    uint32_t word = 0;
    const iovec local{&word, sizeof word}, remote{level_register(w), sizeof word};
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == sizeof word ? 0 : 3;
}

int register_in_aio()
{
    const Window w = map_gpio_block();
    const int file = memfd_create("aio", MFD_CLOEXEC);
    return file >= 0 && through_aio(file, level_register(w), 4, 0) == 4 ? 0 : 3;
}

int sets_up_io_uring()
{
    io_uring_params params{};
    std::printf("io_uring_setup: %ld\n", syscall(SYS_io_uring_setup, 1, &params));
    return 0;
}

// The GPIO block at an address of the program's own outside the board's area
// (one the kernel gave it for memory of its own), or moved there.
void* anonymous_page()
{
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        std::exit(1);
    return page;
}

int mapped_at_own_address()
{
    const Window w = map_gpio_block();
    void* mapped =
        mmap(anonymous_page(), 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, w.fd, 0x20200000);
    report("mmap", mapped == MAP_FAILED ? -1 : 0);
    return 0;
}

int moved_to_own_address()
{
    const Window w = map_gpio_block();
    void* moved =
        mremap(const_cast<uint32_t*>(w.gpio), 4096, 4096, MREMAP_MAYMOVE | MREMAP_FIXED, anonymous_page());
    report("mremap", moved == MAP_FAILED ? -1 : 0);
    return 0;
}

// The mappings as the program changes them: each access is served as what
// its address holds now. GPIO's first page and SPI0's: GPFSEL0 made 1 (GPIO
// 0 an output) tells them apart, SPI0's CS reading 0x00041000 from reset.
constexpr off_t SPI0_PAGE = 0x20204000;

// A page of a file, where the program asks for it (MAP_FIXED) or anywhere.
volatile uint32_t* map_page(int fd, off_t offset, volatile uint32_t* at = nullptr, int sharing = MAP_SHARED)
{
    void* mapped = mmap(const_cast<uint32_t*>(at), 4096, PROT_READ | PROT_WRITE,
                        sharing | (at ? MAP_FIXED : 0), fd, offset);
    if (mapped == MAP_FAILED) {
        std::perror("mmap");
        std::exit(1);
    }
    return static_cast<volatile uint32_t*>(mapped);
}

void print_word(const char* what, volatile uint32_t* at)
{
    std::printf("%s 0x%08" PRIx32 "\n", what, load_word(at));
    std::fflush(stdout);
}

Window gpio_with_fsel0_set()
{
    const Window w = map_gpio_block();
    store_word(w.gpio, 1);
    print_word("GPFSEL0", w.gpio);
    return w;
}

int another_block_mapped_over()
{
    const Window w = gpio_with_fsel0_set();
    munmap(const_cast<uint32_t*>(w.gpio), 4096);
    print_word("SPI0 CS", map_page(w.fd, SPI0_PAGE, w.gpio));
    return 0;
}

int own_file_mapped_over()
{
    const Window w = gpio_with_fsel0_set();
    FILE* empty = std::tmpfile();
    if (!empty)
        return 1;
    munmap(const_cast<uint32_t*>(w.gpio), 4096);
    print_word("own file", map_page(fileno(empty), 0, w.gpio));
    return 0;
}

int private_mapping()
{
    const Window w = map_gpio_block();
    print_word("GPFSEL0", map_page(w.fd, 0x20200000, nullptr, MAP_PRIVATE));
    return 0;
}

// GPIO's page moved by mremap to where SPI0's was.
int block_moved_over_another()
{
    const Window w = gpio_with_fsel0_set();
    volatile uint32_t* spi = map_page(w.fd, SPI0_PAGE);
    print_word("SPI0 CS", spi);
    if (mremap(const_cast<uint32_t*>(w.gpio), 4096, 4096, MREMAP_MAYMOVE | MREMAP_FIXED,
               const_cast<uint32_t*>(spi)) == MAP_FAILED)
        return 1;
    print_word("GPFSEL0 moved", spi);
    return 0;
}

// A write the program's own protection refuses is the program's own fault.
int block_made_read_only()
{
    const Window w = gpio_with_fsel0_set();
    if (mprotect(const_cast<uint32_t*>(w.gpio), 4096, PROT_READ) != 0)
        return 1;
    print_word("GPFSEL0 read-only", w.gpio);
    store_word(w.gpio, 0);
    return 0;
}

// Code the program writes itself, run, then rewritten in place to load the
// next register and run again: the board decodes what is there now, not
// what it kept from the first run.
using LoadWord = uint32_t (*)(volatile uint32_t*);

std::vector<uint8_t> load_code(bool next_register)
{
#if defined(__x86_64__)
    return next_register ? std::vector<uint8_t>{0x8b, 0x47, 0x04, 0xc3}  // mov 0x4(%rdi),%eax; ret
                         : std::vector<uint8_t>{0x8b, 0x07, 0xc3};       // mov (%rdi),%eax; ret
#else
#if defined(__aarch64__)
    const uint32_t words[] = {next_register ? 0xb9400400u : 0xb9400000u,
                              0xd65f03c0u};  // ldr w0, [x0(, #4)]; ret
#else
    const uint32_t words[] = {next_register ? 0xe5900004u : 0xe5900000u,
                              0xe12fff1eu};  // ldr r0, [r0(, #4)]; bx lr
#endif
    std::vector<uint8_t> bytes(sizeof words);
    std::memcpy(bytes.data(), words, sizeof words);
    return bytes;
#endif
}

LoadWord write_code(void* page, bool next_register)
{
    const std::vector<uint8_t> code = load_code(next_register);
    if (mprotect(page, 4096, PROT_READ | PROT_WRITE) != 0)
        std::exit(1);
    std::memcpy(page, code.data(), code.size());
    __builtin___clear_cache(static_cast<char*>(page), static_cast<char*>(page) + code.size());
    if (mprotect(page, 4096, PROT_READ | PROT_EXEC) != 0)
        std::exit(1);
    return reinterpret_cast<LoadWord>(page);
}

int code_rewritten()
{
    const Window w = gpio_with_fsel0_set();
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        return 1;
    std::printf("its code reads GPFSEL0 0x%08" PRIx32 "\n", write_code(page, false)(w.gpio));
    std::printf("rewritten, GPFSEL1 0x%08" PRIx32 "\n", write_code(page, true)(w.gpio));
    return 0;
}

// A register the model lacks, read by a second thread while the first waits
// for it in the kernel: the run ends as it would in the first.
int fault_in_second_thread()
{
    const Window w = map_gpio_block();
    constexpr unsigned GPREN0 = 0x4c / 4;
    std::thread([&] { load_word(&w.gpio[GPREN0]); }).join();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const boardtest::ProgramCase cases[] = {
        {"grow", grow},
        {"grow-racing-dup2", grow_racing_dup2},
#if defined(__x86_64__)
        {"grow-by-int-0x80", grow_by_int_0x80},
        {"grow-by-x32", grow_by_x32},
#endif
        {"stopped-from-outside", stopped_from_outside},
        {"ignores-terminal-stop", ignores_terminal_stop},
        {"write-from-register", write_from_register},
        {"read-into-register", read_into_register},
        {"register-to-uname", register_to_uname},
        {"register-untouched", register_untouched},
        {"register-beside-a-call", register_beside_a_call},
        {"register-in-iovec", register_in_iovec},
        {"register-in-message", register_in_message},
        {"register-in-messages", register_in_messages},
        {"register-as-timeout", register_as_timeout},
        {"register-read-by-process-vm", register_read_by_process_vm},
        {"register-in-aio", register_in_aio},
        {"sets-up-io-uring", sets_up_io_uring},
        {"mapped-at-own-address", mapped_at_own_address},
        {"moved-to-own-address", moved_to_own_address},
        {"another-block-mapped-over", another_block_mapped_over},
        {"own-file-mapped-over", own_file_mapped_over},
        {"private-mapping", private_mapping},
        {"block-moved-over-another", block_moved_over_another},
        {"block-made-read-only", block_made_read_only},
        {"code-rewritten", code_rewritten},
        {"fault-in-second-thread", fault_in_second_thread},
    };
    return boardtest::run_named_case("register_hostile", cases, argc, argv);
}
