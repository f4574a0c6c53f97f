// SPDX-License-Identifier: GPL-3.0-or-later
// A program of the kind a user writes against the bcm2835 library, for the
// register-level board's tests: each case calls the real library (or maps
// the memory device itself) and prints what the registers gave back.
// Usage: register_probe CASE
#include <bcm2835.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <iterator>
#include <string>

#include "program_cases.h"
#include "word_access.h"

namespace {

using boardtest::load_word;
using boardtest::store_word;

// The board's lines: LEDs on BCM 17, 18, 27, 22; keys on 23, 24, 25, 4.
const uint8_t LEDS[] = {17, 18, 27, 22};
const uint8_t KEYS[] = {23, 24, 25, 4};

void require_init()
{
    if (!bcm2835_init())
        std::exit(1);
}

// Keys as inputs, read with each pull, and the pull as the library reads it
// back (on a BCM2711; elsewhere it cannot); LEDs as outputs, read back high
// and low.
int pins()
{
    require_init();
    const struct {
        const char* name;
        uint8_t pud;
    } pulls[] = {{"up", BCM2835_GPIO_PUD_UP}, {"down", BCM2835_GPIO_PUD_DOWN}, {"off", BCM2835_GPIO_PUD_OFF}};
    for (const auto& pull : pulls) {
        std::printf("keys pulled %s:", pull.name);
        for (uint8_t key : KEYS) {
            bcm2835_gpio_fsel(key, BCM2835_GPIO_FSEL_INPT);
            bcm2835_gpio_set_pud(key, pull.pud);
            std::printf(" %u", bcm2835_gpio_lev(key));
        }
        std::printf(", read back:");
        for (uint8_t key : KEYS)
            std::printf(" %u", bcm2835_gpio_get_pud(key));
        std::printf("\n");
    }
    for (uint8_t level : {HIGH, LOW}) {
        std::printf("LEDs written %u:", level);
        for (uint8_t led : LEDS) {
            bcm2835_gpio_fsel(led, BCM2835_GPIO_FSEL_OUTP);
            bcm2835_gpio_write(led, level);
            std::printf(" %u", bcm2835_gpio_lev(led));
        }
        std::printf("\n");
    }
    return 0;
}

// The system timer across a pause of the library's own.
int timer()
{
    require_init();
    const uint64_t before = bcm2835_st_read();
    bcm2835_delay(1500);
    const uint64_t after = bcm2835_st_read();
    std::printf("%" PRIu64 "\n", after - before);
    return 0;
}

// What a library reads to know the board: /proc/cpuinfo whole, then each
// device-tree file, as the libraries open them (its bytes in hex).
int identity()
{
    FILE* cpuinfo = std::fopen("/proc/cpuinfo", "r");
    if (!cpuinfo)
        return 1;
    for (int c; (c = std::fgetc(cpuinfo)) != EOF;)
        std::putchar(c);
    std::fclose(cpuinfo);
    for (const char* file : {"model", "soc/ranges", "system/linux,revision"}) {
        const std::string path = std::string("/proc/device-tree/") + file;
        FILE* in = std::fopen(path.c_str(), "rb");
        std::printf("%s:", file);
        for (int c; in && (c = std::fgetc(in)) != EOF;)
            std::printf(" %02x", static_cast<unsigned>(c));
        std::printf(in ? "\n" : " missing\n");
        if (in)
            std::fclose(in);
    }
    return 0;
}

// The clocks a library reads, in order, each in nanoseconds (all read
// before anything is printed, which may read a clock of its own); and
// whether the vDSO is there to read them without the board.
int clocks()
{
    const struct {
        const char* name;
        clockid_t id;
    } kinds[] = {{"monotonic", CLOCK_MONOTONIC},
                 {"monotonic_raw", CLOCK_MONOTONIC_RAW},
                 {"monotonic_coarse", CLOCK_MONOTONIC_COARSE},
                 {"boottime", CLOCK_BOOTTIME},
                 {"realtime", CLOCK_REALTIME},
                 {"realtime_coarse", CLOCK_REALTIME_COARSE},
                 {"tai", CLOCK_TAI}};
    timespec reads[std::size(kinds)]{};
    for (size_t i = 0; i < std::size(kinds); i++)
        clock_gettime(kinds[i].id, &reads[i]);
    timeval day{};
    gettimeofday(&day, nullptr);
    time_t seconds = 0;
    const time_t returned = time(&seconds);
    for (size_t i = 0; i < std::size(kinds); i++)
        std::printf("%s %lld\n", kinds[i].name,
                    static_cast<long long>(reads[i].tv_sec) * 1'000'000'000 + reads[i].tv_nsec);
    std::printf("gettimeofday %lld\n",
                static_cast<long long>(day.tv_sec) * 1'000'000'000 + day.tv_usec * 1000);
    std::printf("time %lld %s\n", static_cast<long long>(returned),
                returned == seconds ? "stored" : "not stored");
    std::printf("vDSO %s\n", getauxval(AT_SYSINFO_EHDR) ? "there" : "hidden");
    return 0;
}

// A pause until a time on the monotonic clock, 1.5 s on: how long it took.
int sleep_until()
{
    timespec start{}, until{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    until = {start.tv_sec + 1, start.tv_nsec + 500'000'000};
    if (until.tv_nsec >= 1'000'000'000) {
        until.tv_sec++;
        until.tv_nsec -= 1'000'000'000;
    }
    if (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0)
        return 1;
    clock_gettime(CLOCK_MONOTONIC, &end);
    std::printf("%lld\n", (end.tv_sec - start.tv_sec) * 1'000'000'000LL + end.tv_nsec - start.tv_nsec);
    return 0;
}

// delayMicroseconds's way of waiting under 100 us, between two LED writes:
// reading the time of day until it has passed.
int busy_wait()
{
    require_init();
    bcm2835_gpio_fsel(LEDS[0], BCM2835_GPIO_FSEL_OUTP);
    bcm2835_gpio_write(LEDS[0], HIGH);
    const auto us = [](const timeval& t) { return static_cast<long long>(t.tv_sec) * 1'000'000 + t.tv_usec; };
    timeval now{};
    gettimeofday(&now, nullptr);
    const long long end_us = us(now) + 50;
    int reads = 1;
    for (; us(now) < end_us; reads++)
        gettimeofday(&now, nullptr);
    bcm2835_gpio_write(LEDS[0], LOW);
    std::printf("%d reads\n", reads);
    return 0;
}

// A program that ignores SIGTERM outlives end_ms, and its registers with it.
int outlives_end()
{
    require_init();
    std::signal(SIGTERM, SIG_IGN);
    bcm2835_delay(1500);
    std::printf("still here at %" PRIu64 " s\n", bcm2835_st_read() / 1'000'000);
    return 0;
}

// WHO_AM_I with the controller's own chip select, CE0 in ALT0: as the chip
// needs it, in another mode, or with MOSI taken from the controller.
int who_am_i(uint8_t mode, bool mosi_alt0)
{
    require_init();
    if (!bcm2835_spi_begin())
        return 1;
    if (!mosi_alt0)
        bcm2835_gpio_fsel(RPI_GPIO_P1_19, BCM2835_GPIO_FSEL_INPT);
    bcm2835_spi_setDataMode(mode);
    bcm2835_spi_setClockDivider(BCM2835_SPI_CLOCK_DIVIDER_256);
    bcm2835_spi_chipSelect(BCM2835_SPI_CS0);
    bcm2835_spi_setChipSelectPolarity(BCM2835_SPI_CS0, LOW);
    char buffer[] = {static_cast<char>(0x8F), static_cast<char>(0xFF)};
    bcm2835_spi_transfern(buffer, sizeof buffer);
    std::printf("0x%02X\n", static_cast<uint8_t>(buffer[1]));
    return 0;
}

volatile uint32_t* map_memory_device(off_t offset)
{
    const int fd = open("/dev/mem", O_RDWR | O_SYNC);
    if (fd < 0) {
        std::perror("/dev/mem");
        std::exit(1);
    }
    void* mapped = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
    if (mapped == MAP_FAILED) {
        std::perror("mmap");
        std::exit(1);
    }
    return static_cast<volatile uint32_t*>(mapped);
}

// /dev/gpiomem as a library maps it, at offsets of its own choosing (0, the
// GPIO block's, the PWM block's): LED 0 made an output, set and cleared, its
// level read after each.
int gpiomem()
{
    const int fd = open("/dev/gpiomem", O_RDWR | O_SYNC);
    if (fd < 0) {
        std::perror("/dev/gpiomem");
        return 1;
    }
    for (const off_t offset : {0x0, 0x200000, 0x20C000}) {
        void* mapped = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
        if (mapped == MAP_FAILED) {
            std::perror("mmap");
            return 1;
        }
        auto* gpio = static_cast<uint8_t*>(mapped);
        // GPFSEL1 holds GPIO 17's function in bits 21-23; GPSET0, GPCLR0, GPLEV0.
        store_word(gpio + 0x04, (load_word(gpio + 0x04) & ~(7U << 21)) | 1U << 21);
        store_word(gpio + 0x1C, 1U << LEDS[0]);
        const unsigned set = load_word(gpio + 0x34) >> LEDS[0] & 1;
        store_word(gpio + 0x28, 1U << LEDS[0]);
        const unsigned cleared = load_word(gpio + 0x34) >> LEDS[0] & 1;
        std::printf("offset 0x%06jx: %u %u\n", static_cast<uintmax_t>(offset), set, cleared);
        munmap(mapped, 4096);
    }
    return 0;
}

// The driver maps its one page: the next is no register.
int gpiomem_past_its_page()
{
    const int fd = open("/dev/gpiomem", O_RDWR | O_SYNC);
    void* mapped = fd < 0 ? MAP_FAILED : mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED)
        return 1;
    return static_cast<int>(load_word(static_cast<uint8_t*>(mapped) + 4096));
}

// Where the library's mapping lies and what it maps: its line of the maps,
// and /dev/mem as the program sees it.
int maps()
{
    require_init();
    struct stat mem {};
    if (stat("/dev/mem", &mem) != 0)
        return 1;
    std::printf("/dev/mem: %s, %jd bytes, device %u:%u, inode %ju\n",
                S_ISREG(mem.st_mode) ? "regular" : "other", static_cast<intmax_t>(mem.st_size),
                major(mem.st_dev), minor(mem.st_dev), static_cast<uintmax_t>(mem.st_ino));
    FILE* maps = std::fopen("/proc/self/maps", "r");
    const auto peripherals =
        reinterpret_cast<uintptr_t>(bcm2835_regbase(BCM2835_REGBASE_ST)) & ~uintptr_t{0xFFF};
    char line[512];
    while (maps && std::fgets(line, sizeof line, maps)) {
        uintptr_t start = 0, end = 0;
        if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR, &start, &end) == 2 && peripherals >= start &&
            peripherals < end)
            std::fputs(line, stdout);
    }
    return 0;
}

// Accesses the library never makes, each of which the board refuses.
int byte_write()
{
    require_init();
    volatile uint8_t* set = reinterpret_cast<volatile uint8_t*>(bcm2835_regbase(BCM2835_REGBASE_GPIO)) + 0x1C;
    *set = 1;
    return 0;
}

int unmodelled_register()
{
    require_init();
    bcm2835_gpio_ren(23);  // GPREN0, read then written
    return 0;
}

int outside_window() { return static_cast<int>(*map_memory_device(0)); }

// GPPUD written as the library writes it on the SoCs that have it.
int gppud()
{
    require_init();
    bcm2835_peri_write(bcm2835_regbase(BCM2835_REGBASE_GPIO) + BCM2835_GPPUD / 4, BCM2835_GPIO_PUD_UP);
    std::printf("GPPUD written\n");
    return 0;
}

// The device mapped as wiringPiSetup maps it, a page each for GPIO, PWM,
// clock manager and pads; then the buzzer's line (BCM 25) made an output
// and sounded at 5 kHz for 20 cycles.
int wiringpi_maps()
{
    volatile uint32_t* gpio = map_memory_device(0x20200000);
    for (off_t block : {0x2020C000, 0x20101000, 0x20100000})
        map_memory_device(block);
    gpio[2] = (gpio[2] & ~(7u << 15)) | 1u << 15;  // GPFSEL2
    for (int cycle = 0; cycle < 20; cycle++) {
        gpio[7] = 1u << 25;  // GPSET0
        usleep(100);
        gpio[10] = 1u << 25;  // GPCLR0
        usleep(100);
    }
    return 0;
}

// A word that starts on the page before the mapping: the fault is at the
// mapping's first byte, two bytes past the address the instruction accesses.
int straddling_word()
{
    volatile uint32_t* gpio = map_memory_device(0x20200000);
    auto* below = static_cast<uint8_t*>(mmap(const_cast<uint32_t*>(gpio) - 1024, 4096, PROT_READ | PROT_WRITE,
                                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0));
    if (below == MAP_FAILED)
        return 1;
    return static_cast<int>(load_word(below + 4094));
}

// A 16-byte vector load, which no register takes.
int vector_load()
{
    volatile uint32_t* gpio = map_memory_device(0x20200000);
#if defined(__x86_64__)
    asm volatile("movdqu (%0), %%xmm0" : : "r"(gpio) : "xmm0", "memory");
#elif defined(__aarch64__)
    asm volatile("ldp w1, w2, [%0]" : : "r"(gpio) : "w1", "w2", "memory");
#else
    asm volatile("ldm %0, {r1, r2}" : : "r"(gpio) : "r1", "r2", "memory");
#endif
    return 0;
}

int null_store()
{
    store_word(nullptr, 1);
    return 0;
}

// A mapping of another empty file faults as the stand-in's does; that fault
// is the program's own.
int own_bus_error()
{
    FILE* empty = std::tmpfile();
    void* mapped = empty ? mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fileno(empty), 0) : MAP_FAILED;
    if (mapped == MAP_FAILED)
        return 1;
    return static_cast<int>(load_word(mapped));
}

// A second thread drives an LED while the first waits for it.
void* blink(void*)
{
    bcm2835_gpio_fsel(LEDS[0], BCM2835_GPIO_FSEL_OUTP);
    bcm2835_gpio_write(LEDS[0], HIGH);
    return nullptr;
}

int thread()
{
    require_init();
    pthread_t other;
    if (pthread_create(&other, nullptr, blink, nullptr) != 0 || pthread_join(other, nullptr) != 0)
        return 1;
    std::printf("%u\n", bcm2835_gpio_lev(LEDS[0]));
    return 0;
}

// Two threads drive LEDs of their own for ever, until a signal or end_ms.
[[noreturn]] void blink_for_ever(uint8_t led)
{
    bcm2835_gpio_fsel(led, BCM2835_GPIO_FSEL_OUTP);
    for (;;) {
        bcm2835_gpio_write(led, HIGH);
        bcm2835_gpio_write(led, LOW);
    }
}

int threads_for_ever()
{
    require_init();
    pthread_t other;
    if (pthread_create(
            &other, nullptr, [](void*) -> void* { blink_for_ever(LEDS[1]); }, nullptr) != 0)
        return 1;
    std::printf("both running\n");
    std::fflush(stdout);
    blink_for_ever(LEDS[0]);
}

// As wiringPi's software PWM at value 0: a thread writes its pin low and
// sleeps 10 ms, a period at a time, while the first thread writes its own
// LED between waits of the library's, which read the system timer below
// 450 us and sleep above; it ends with the other asleep.
void* pwm_periods(void*)
{
    for (;;) {
        bcm2835_gpio_write(LEDS[1], LOW);
        bcm2835_delay(10);
    }
}

int soft_pwm()
{
    require_init();
    bcm2835_gpio_fsel(LEDS[0], BCM2835_GPIO_FSEL_OUTP);
    bcm2835_gpio_fsel(LEDS[1], BCM2835_GPIO_FSEL_OUTP);
    pthread_t pwm;
    if (pthread_create(&pwm, nullptr, pwm_periods, nullptr) != 0)
        return 1;
    for (unsigned step = 0; step < 40; step++) {
        bcm2835_gpio_write(LEDS[0], step % 2);
        bcm2835_delayMicroseconds(uint64_t{step} * 250);
    }
    std::printf("%" PRIu64 "\n", bcm2835_st_read());
    return 0;
}

// A second thread blocks in the kernel, reading a pipe, while the first
// drives an LED; once written to, it lights another, and the first waits for
// it to end.
int pipe_ends[2];

void* light_when_told(void*)
{
    char word;
    if (read(pipe_ends[0], &word, 1) == 1)
        bcm2835_gpio_write(LEDS[1], HIGH);
    return nullptr;
}

int blocks_in_kernel()
{
    require_init();
    bcm2835_gpio_fsel(LEDS[0], BCM2835_GPIO_FSEL_OUTP);
    bcm2835_gpio_fsel(LEDS[1], BCM2835_GPIO_FSEL_OUTP);
    pthread_t reader;
    if (pipe(pipe_ends) != 0 || pthread_create(&reader, nullptr, light_when_told, nullptr) != 0)
        return 1;
    for (unsigned step = 0; step < 100; step++)
        bcm2835_gpio_write(LEDS[0], step % 2);
    if (write(pipe_ends[1], "!", 1) != 1 || pthread_join(reader, nullptr) != 0)
        return 1;
    std::printf("%u\n", bcm2835_gpio_lev(LEDS[1]));
    return 0;
}

// The CPUs a thread may run on as it asks for them ("asked"), and as its
// status file shows them ("status"), each as the kernel lists them (0-3,6).
std::string cpu_list(const cpu_set_t& set)
{
    std::string list;
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++) {
        if (!CPU_ISSET(cpu, &set))
            continue;
        int last = cpu;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set))
            last++;
        list +=
            (list.empty() ? "" : ",") + std::to_string(cpu) + (last > cpu ? "-" + std::to_string(last) : "");
        cpu = last;
    }
    return list;
}

void print_cpus(const char* who)
{
    cpu_set_t asked;
    CPU_ZERO(&asked);
    sched_getaffinity(0, sizeof asked, &asked);
    std::string status;
    FILE* in = std::fopen("/proc/thread-self/status", "r");
    for (char line[4096]; in && std::fgets(line, sizeof line, in);)
        if (std::strncmp(line, "Cpus_allowed_list:\t", 19) == 0)
            status = std::string(line + 19, std::strcspn(line + 19, "\n"));
    if (in)
        std::fclose(in);
    std::printf("%s: asked %s, status %s\n", who, cpu_list(asked).c_str(), status.c_str());
}

// The program's CPUs at its start, from a second thread, and once it has
// chosen the lowest of them alone.
int cpus()
{
    print_cpus("first");
    pthread_t second;
    if (pthread_create(
            &second, nullptr,
            [](void*) -> void* {
                print_cpus("thread");
                return nullptr;
            },
            nullptr) != 0 ||
        pthread_join(second, nullptr) != 0)
        return 1;
    cpu_set_t given, lowest;
    CPU_ZERO(&lowest);
    if (sched_getaffinity(0, sizeof given, &given) != 0)
        return 1;
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&lowest) == 0; cpu++)
        if (CPU_ISSET(cpu, &given))
            CPU_SET(cpu, &lowest);
    if (sched_setaffinity(0, sizeof lowest, &lowest) != 0)
        return 1;
    print_cpus("chosen");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const boardtest::ProgramCase cases[] = {
        {"pins", pins},
        {"timer", timer},
        {"who-am-i", [] { return who_am_i(BCM2835_SPI_MODE3, true); }},
        {"who-am-i-mode-0", [] { return who_am_i(BCM2835_SPI_MODE0, true); }},
        {"who-am-i-mosi-an-input", [] { return who_am_i(BCM2835_SPI_MODE3, false); }},
        {"maps", maps},
        {"byte-write", byte_write},
        {"unmodelled-register", unmodelled_register},
        {"outside-window", outside_window},
        {"gppud", gppud},
        {"wiringpi-maps", wiringpi_maps},
        {"straddling-word", straddling_word},
        {"vector-load", vector_load},
        {"null-store", null_store},
        {"own-bus-error", own_bus_error},
        {"thread", thread},
        {"outlives-end", outlives_end},
        {"threads-for-ever", threads_for_ever},
        {"soft-pwm", soft_pwm},
        {"blocks-in-kernel", blocks_in_kernel},
        {"identity", identity},
        {"clocks", clocks},
        {"sleep-until", sleep_until},
        {"busy-wait", busy_wait},
        {"gpiomem", gpiomem},
        {"gpiomem-past-its-page", gpiomem_past_its_page},
        {"cpus", cpus},
    };
    return boardtest::run_named_case("register_probe", cases, argc, argv);
}
