// SPDX-License-Identifier: GPL-3.0-or-later
// How many times faster than real time each program runs on the virtual
// clock: the real binary started as the tests start it, with its trace, and
// the board's time at its last trace event set against the wall time; the
// classic key_led and buz_sweep on the register-level board beside the
// simulated builds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "program_runner.h"

namespace {

enum class Board { Simulated, Registers };

// A key scan is four reads, each 1 us of the board's time on either board,
// and nothing else costs time while no key is pressed.
constexpr double SCAN_BOARD_S = 4e-6;

void run_on_virtual_clock(benchmark::State& state, const std::string& name, const std::string& scenario,
                          Board board)
{
    boardtest::Launch launch{.scenario = scenario};
    std::string path = boardtest::program(name);
    if (board == Board::Registers) {
        launch.wrapper = {boardtest::program("bcm2835-sim")};
        path = boardtest::program("hw/" + name);
    }
    double wall_s = 0, board_s = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto result = boardtest::run(path, launch);
        wall_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result.timed_out || result.trace.empty()) {
            state.SkipWithError((name + " did not run to its end").c_str());
            return;
        }
        board_s += result.trace.back()["t_us"].get<double>() / 1e6;
    }
    state.counters["board_s"] = board_s / static_cast<double>(state.iterations());
    state.counters["x_real_time"] = board_s / wall_s;
    if (name == "key_led")
        state.counters["key_scans_per_s"] = board_s / SCAN_BOARD_S / wall_s;
}

// Calibration (1 s of pauses), then four reports a second apart.
BENCHMARK_CAPTURE(run_on_virtual_clock, gyro_rate, "gyro_rate", R"({"clock": "virtual", "end_ms": 5000})",
                  Board::Simulated)
    ->Unit(benchmark::kMillisecond);
// No key pressed: the scan reads the four keys over and over, with no pause;
// on the register-level board every read is a trap, so a shorter span.
BENCHMARK_CAPTURE(run_on_virtual_clock, key_led_idle_scan, "key_led",
                  R"({"clock": "virtual", "end_ms": 2000})", Board::Simulated)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_on_virtual_clock, key_led_idle_scan_on_registers, "key_led",
                  R"({"clock": "virtual", "end_ms": 100})", Board::Registers)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
// One sweep, about 40 ms of the board's time, to its end.
BENCHMARK_CAPTURE(run_on_virtual_clock, buz_sweep, "buz_sweep", R"({"clock": "virtual"})", Board::Simulated)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_on_virtual_clock, buz_sweep_on_registers, "buz_sweep", R"({"clock": "virtual"})",
                  Board::Registers)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
