#include "cdev/clock.h"

#include <time.h>

#include <cerrno>

namespace cdev {

namespace {

// Below this a wait spins, as wiringPi's delayMicroseconds does.
constexpr uint64_t SPIN_BELOW_US = 100;

}  // namespace

uint64_t now_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000 + static_cast<uint64_t>(ts.tv_nsec);
}

void sleep_until(uint64_t t_ns)
{
    const timespec deadline = {static_cast<time_t>(t_ns / 1'000'000'000),
                               static_cast<long>(t_ns % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

void wait_ms(uint64_t ms) { sleep_until(now_ns() + ms * NS_PER_MS); }

void wait_us(uint64_t us)
{
    const uint64_t deadline = now_ns() + us * NS_PER_US;
    if (us >= SPIN_BELOW_US) {
        sleep_until(deadline);
        return;
    }
    while (now_ns() < deadline) {
    }
}

}  // namespace cdev
