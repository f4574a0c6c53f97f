// SPDX-License-Identifier: GPL-3.0-or-later
// The board's call timing on the real clock with its panel open and a page
// reading it, against the same without a page and without a panel: the page
// is served on the panel's own threads, so the three should not differ.
// Argument 0: no panel; 1: a panel, no page; 2: a panel and a page.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <softPwm.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wiringPi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "panel_view.h"
#include "simulation.h"
#include "terminal_view.h"

namespace {

using boardsim::Simulation;

// A page as the browser holds it: the stream of the board's state, read as
// it comes, on a thread of its own.
class Page {
public:
    explicit Page(uint16_t port) : sock_(socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(sock_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
            return;
        const std::string request =
            "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
        if (send(sock_, request.data(), request.size(), MSG_NOSIGNAL) < 0)
            return;
        reader_ = std::thread([this] {
            char chunk[4096];
            ssize_t got = 0;
            while ((got = recv(sock_, chunk, sizeof chunk, 0)) > 0)
                received_ += got;
        });
    }
    ~Page()
    {
        shutdown(sock_, SHUT_RDWR);
        if (reader_.joinable())
            reader_.join();
        close(sock_);
    }
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    // Bytes of the stream received so far.
    long received() const { return received_; }

private:
    int sock_;
    std::thread reader_;
    std::atomic<long> received_{0};
};

// The board of this process, made as a program's is: the built-in scenario
// on the real clock, the terminal's view, with or without a panel, and with
// arg 2 a page on it.
class BoardUnderTest {
public:
    explicit BoardUnderTest(benchmark::State& state) : state_(state)
    {
        Simulation::current() = std::make_unique<Simulation>(boardsim::builtin_scenario(), boardsim::Trace(),
                                                             boardsim::Waveform());
        Simulation& board = *Simulation::current();
        boardsim::show_on_terminal(board);
        if (state.range(0) > 0) {
            const uint16_t port = boardsim::open_panel(board, 0);
            if (state.range(0) == 2) {
                page_ = std::make_unique<Page>(port);
                // Until the page has its first state, so it is there throughout.
                while (page_->received() == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        wiringPiSetup();
        pinMode(0, OUTPUT);
    }
    ~BoardUnderTest()
    {
        if (page_)
            state_.counters["page_bytes"] = static_cast<double>(page_->received());
        page_.reset();
        Simulation::current().reset();
    }
    BoardUnderTest(const BoardUnderTest&) = delete;
    BoardUnderTest& operator=(const BoardUnderTest&) = delete;

private:
    benchmark::State& state_;
    std::unique_ptr<Page> page_;
};

// An LED switched on and off: every write is a change the page is sent.
void LedWriteOnTheRealClock(benchmark::State& state)
{
    BoardUnderTest board(state);
    int level = 0;
    for (auto _ : state)
        digitalWrite(0, level ^= 1);
}
BENCHMARK(LedWriteOnTheRealClock)->Arg(0)->Arg(1)->Arg(2)->MinTime(1.0);

// buz_sweep's 200 cycles on the buzzer pin: how far each microsecond delay
// overshoots, in microseconds, while the tone is shown on the page.
void BuzzerSweepDelayError(benchmark::State& state)
{
    BoardUnderTest board(state);
    softPwmCreate(6, 0, 100);
    std::vector<double> errors_us;
    for (auto _ : state) {
        for (unsigned count = 0; count < 200; count++) {
            for (int level = 0; level < 2; level++) {
                digitalWrite(6, level);
                const auto start = std::chrono::steady_clock::now();
                delayMicroseconds(count);
                const std::chrono::duration<double, std::micro> took =
                    std::chrono::steady_clock::now() - start;
                errors_us.push_back(took.count() - count);
            }
        }
    }
    std::sort(errors_us.begin(), errors_us.end());
    const auto at = [&](double fraction) {
        return errors_us[static_cast<size_t>(fraction * static_cast<double>(errors_us.size() - 1))];
    };
    state.counters["median_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = errors_us.back();
}
BENCHMARK(BuzzerSweepDelayError)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(25);

}  // namespace
