// SPDX-License-Identifier: GPL-3.0-or-later
// The board's own costs: one call into it on the virtual clock, and how far
// its microsecond delays overshoot on the real clock over a buzzer sweep.
#include <benchmark/benchmark.h>
#include <wiringPi.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "simulation.h"

namespace {

using boardsim::ClockKind;
using boardsim::Simulation;

// The board of this process for one benchmark, with no trace or waveform.
class QuietBoard {
public:
    explicit QuietBoard(ClockKind clock)
    {
        boardsim::Scenario scenario = boardsim::builtin_scenario();
        scenario.clock = clock;
        Simulation::current() =
            std::make_unique<Simulation>(scenario, boardsim::Trace(), boardsim::Waveform());
    }
    ~QuietBoard() { Simulation::current().reset(); }
    QuietBoard(const QuietBoard&) = delete;
    QuietBoard& operator=(const QuietBoard&) = delete;
};

void BoardCall(benchmark::State& state)
{
    QuietBoard quiet(ClockKind::Virtual);
    Simulation& board = *Simulation::current();
    for (auto _ : state)
        board.call();
}
BENCHMARK(BoardCall);

// What key_led's scan pays for each key it reads.
void DigitalReadOfAnIdleKey(benchmark::State& state)
{
    QuietBoard quiet(ClockKind::Virtual);
    wiringPiSetup();
    pinMode(4, INPUT);
    pullUpDnControl(4, PUD_UP);
    for (auto _ : state)
        benchmark::DoNotOptimize(digitalRead(4));
}
BENCHMARK(DigitalReadOfAnIdleKey);

// buz_sweep's 400 delays, 0 to 199 us twice each, made by delay(us); the
// error is the time beyond the requested delay, in microseconds.
template <typename Delay> void report_sweep_errors(benchmark::State& state, Delay delay)
{
    std::vector<double> errors_us;
    for (auto _ : state) {
        for (unsigned count = 0; count < 200; count++) {
            for (int half = 0; half < 2; half++) {
                auto start = std::chrono::steady_clock::now();
                delay(count);
                std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
                errors_us.push_back(took.count() - count);
            }
        }
    }
    std::sort(errors_us.begin(), errors_us.end());
    auto at = [&](double fraction) {
        return errors_us[static_cast<size_t>(fraction * static_cast<double>(errors_us.size() - 1))];
    };
    state.counters["median_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = errors_us.back();
}

void DelayMicrosecondsErrorOverASweep(benchmark::State& state)
{
    QuietBoard quiet(ClockKind::Real);
    wiringPiSetup();
    report_sweep_errors(state, [](unsigned us) { delayMicroseconds(us); });
}
BENCHMARK(DelayMicrosecondsErrorOverASweep)->Unit(benchmark::kMillisecond)->Iterations(25);

// The same sweep spun on the clock alone, without the board: what the machine
// itself allows (preemption, a virtual machine's steal time).
void BareSpinErrorOverASweep(benchmark::State& state)
{
    report_sweep_errors(state, [](unsigned us) {
        auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
        while (std::chrono::steady_clock::now() < until) {
        }
    });
}
BENCHMARK(BareSpinErrorOverASweep)->Unit(benchmark::kMillisecond)->Iterations(25);

}  // namespace
