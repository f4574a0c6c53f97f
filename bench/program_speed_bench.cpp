// SPDX-License-Identifier: GPL-3.0-or-later
// How many times faster than real time each program runs on the virtual
// clock: the real binary started as the tests start it, with its trace, and
// the board's time at its last trace event set against the wall time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "program_runner.h"

namespace {

void run_on_virtual_clock(benchmark::State& state, const std::string& name, const std::string& scenario)
{
    double wall_s = 0, board_s = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto result = boardtest::run(boardtest::program(name), {.scenario = scenario});
        wall_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result.timed_out || result.trace.empty()) {
            state.SkipWithError((name + " did not run to its end").c_str());
            return;
        }
        board_s += result.trace.back()["t_us"].get<double>() / 1e6;
    }
    state.counters["board_s"] = board_s / static_cast<double>(state.iterations());
    state.counters["x_real_time"] = board_s / wall_s;
}

// Calibration (1 s of pauses), then four reports a second apart.
BENCHMARK_CAPTURE(run_on_virtual_clock, gyro_rate, "gyro_rate", R"({"clock": "virtual", "end_ms": 5000})")
    ->Unit(benchmark::kMillisecond);
// No key pressed: the scan reads the four keys over and over, with no pause.
BENCHMARK_CAPTURE(run_on_virtual_clock, key_led_idle_scan, "key_led",
                  R"({"clock": "virtual", "end_ms": 2000})")
    ->Unit(benchmark::kMillisecond);
// One sweep, about 40 ms of the board's time, to its end.
BENCHMARK_CAPTURE(run_on_virtual_clock, buz_sweep, "buz_sweep", R"({"clock": "virtual"})")
    ->Unit(benchmark::kMillisecond);

}  // namespace
