// SPDX-License-Identifier: GPL-3.0-or-later
// A program of the kind a user writes against the bcm2835 library, for the
// register-level board's tests: each case calls the real library (or maps
// the memory device itself) and prints what the registers gave back.
// Usage: register_probe CASE
#include <bcm2835.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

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

// Keys as inputs, read with each pull; LEDs as outputs, read back high and low.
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

int open_memory_device()
{
    const int fd = open("/dev/mem", O_RDWR | O_SYNC);
    if (fd < 0) {
        std::perror("/dev/mem");
        std::exit(1);
    }
    return fd;
}

// A page of a file (the memory device or another), where the program asks
// for it (MAP_FIXED) or anywhere.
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

volatile uint32_t* map_memory_device(off_t offset) { return map_page(open_memory_device(), offset); }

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

// The mappings as the program changes them: each access is served as what
// is mapped at its address now. GPIO's first page and SPI0's: GPFSEL0 made
// 1 (GPIO 0 an output) tells them apart from SPI0's CS.
constexpr off_t GPIO_PAGE = 0x20200000, SPI0_PAGE = 0x20204000;

void print_word(const char* what, volatile uint32_t* at)
{
    std::printf("%s 0x%08" PRIx32 "\n", what, load_word(at));
    std::fflush(stdout);
}

volatile uint32_t* gpio_with_fsel0_set(int fd)
{
    volatile uint32_t* gpio = map_page(fd, GPIO_PAGE);
    store_word(gpio, 1);
    print_word("GPFSEL0", gpio);
    return gpio;
}

int another_block_mapped_over()
{
    const int fd = open_memory_device();
    volatile uint32_t* at = gpio_with_fsel0_set(fd);
    munmap(const_cast<uint32_t*>(at), 4096);
    print_word("SPI0 CS", map_page(fd, SPI0_PAGE, at));
    return 0;
}

int own_file_mapped_over()
{
    volatile uint32_t* at = gpio_with_fsel0_set(open_memory_device());
    FILE* empty = std::tmpfile();
    if (!empty)
        return 1;
    munmap(const_cast<uint32_t*>(at), 4096);
    print_word("own file", map_page(fileno(empty), 0, at));
    return 0;
}

int private_mapping()
{
    print_word("GPFSEL0", map_page(open_memory_device(), GPIO_PAGE, nullptr, MAP_PRIVATE));
    return 0;
}

// GPIO's page moved by mremap to where SPI0's was.
int block_moved_over_another()
{
    const int fd = open_memory_device();
    volatile uint32_t* gpio = gpio_with_fsel0_set(fd);
    volatile uint32_t* spi = map_page(fd, SPI0_PAGE);
    print_word("SPI0 CS", spi);
    if (mremap(const_cast<uint32_t*>(gpio), 4096, 4096, MREMAP_MAYMOVE | MREMAP_FIXED,
               const_cast<uint32_t*>(spi)) == MAP_FAILED)
        return 1;
    print_word("GPFSEL0 moved", spi);
    return 0;
}

// A write the program's own protection refuses is the program's own fault.
int block_made_read_only()
{
    volatile uint32_t* gpio = gpio_with_fsel0_set(open_memory_device());
    if (mprotect(const_cast<uint32_t*>(gpio), 4096, PROT_READ) != 0)
        return 1;
    print_word("GPFSEL0 read-only", gpio);
    store_word(gpio, 0);
    return 0;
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

// A second thread touches a register the model lacks while the first waits
// for it in the kernel.
void* touch_unmodelled(void*)
{
    bcm2835_gpio_ren(KEYS[0]);
    return nullptr;
}

int fault_in_thread()
{
    require_init();
    pthread_t other;
    if (pthread_create(&other, nullptr, touch_unmodelled, nullptr) != 0)
        return 1;
    pthread_join(other, nullptr);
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

}  // namespace

int main(int argc, char** argv)
{
    const struct {
        const char* name;
        int (*run)();
    } cases[] = {
        {"pins", pins},
        {"timer", timer},
        {"who-am-i", [] { return who_am_i(BCM2835_SPI_MODE3, true); }},
        {"who-am-i-mode-0", [] { return who_am_i(BCM2835_SPI_MODE0, true); }},
        {"who-am-i-mosi-an-input", [] { return who_am_i(BCM2835_SPI_MODE3, false); }},
        {"maps", maps},
        {"byte-write", byte_write},
        {"unmodelled-register", unmodelled_register},
        {"outside-window", outside_window},
        {"straddling-word", straddling_word},
        {"vector-load", vector_load},
        {"null-store", null_store},
        {"own-bus-error", own_bus_error},
        {"thread", thread},
        {"outlives-end", outlives_end},
        {"fault-in-thread", fault_in_thread},
        {"threads-for-ever", threads_for_ever},
        {"another-block-mapped-over", another_block_mapped_over},
        {"own-file-mapped-over", own_file_mapped_over},
        {"private-mapping", private_mapping},
        {"block-moved-over-another", block_moved_over_another},
        {"block-made-read-only", block_made_read_only},
    };
    for (const auto& c : cases)
        if (argc == 2 && std::strcmp(argv[1], c.name) == 0)
            return c.run();
    std::fprintf(stderr, "usage: register_probe CASE\n");
    return 64;
}
