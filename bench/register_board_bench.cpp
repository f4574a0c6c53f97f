// SPDX-License-Identifier: GPL-3.0-or-later
// The register-level board's costs: the classic gyro_rate on the virtual
// clock to its tenth report, as bcm2835-sim runs it, with the register
// accesses it made per gyro reading and the wall time per access.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "program_runner.h"
#include "simulation.h"
#include "stand_in.h"
#include "tracer.h"

namespace {

namespace registers = boardsim::registers;

// Calibration ends after about 1 s of the board's time, then one report a second.
constexpr const char* TO_TENTH_REPORT = R"({"clock": "virtual", "end_ms": 10500})";
constexpr const char* REPORT = "******  L3G4200D  ******";

struct Outcome {
    unsigned long long accesses = 0;
    double wall_s = 0;
    int status = -1;
};

// In a child of its own, as bcm2835-sim runs it: its namespaces, its board,
// its tracer; the child's standard output into a file.
Outcome run_on_registers(const boardtest::TempDir& dir)
{
    int report[2];
    if (pipe(report) != 0)
        std::abort();
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        setenv("BOARDSIM_SCENARIO", (dir.path() / "scenario.json").c_str(), 1);
        setenv("BOARDSIM_TRACE", (dir.path() / "trace.jsonl").c_str(), 1);
        if (!std::freopen((dir.path() / "out").c_str(), "w", stdout))
            _exit(2);
        Outcome outcome;
        try {
            const boardsim::Scenario scenario = boardsim::Simulation::scenario_from_environment();
            const registers::StandIn stand_in =
                registers::StandIn::make(registers::Device::Mem, *board::find_soc(scenario.soc));
            boardsim::Simulation::current() = boardsim::Simulation::from_environment(scenario);
            registers::Tracer tracer(stand_in, *boardsim::Simulation::current());
            std::string program = boardtest::program("hw/gyro_rate");
            char* argv[] = {program.data(), nullptr};
            const auto start = std::chrono::steady_clock::now();
            outcome.status = tracer.run(argv);
            outcome.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            outcome.accesses = tracer.accesses();
            boardsim::Simulation::current().reset();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bcm2835-sim: %s\n", e.what());
        }
        const ssize_t wrote = write(report[1], &outcome, sizeof outcome);
        _exit(wrote == sizeof outcome ? 0 : 2);
    }
    close(report[1]);
    Outcome outcome;
    const ssize_t got = read(report[0], &outcome, sizeof outcome);
    close(report[0]);
    waitpid(child, nullptr, 0);
    return got == sizeof outcome ? outcome : Outcome{};
}

void gyro_rate_to_tenth_report(benchmark::State& state)
{
    double accesses = 0, wall_s = 0, readings = 0;
    for (auto _ : state) {
        boardtest::TempDir dir;
        boardtest::write_file(dir.path() / "scenario.json", TO_TENTH_REPORT);
        const Outcome outcome = run_on_registers(dir);
        const std::string out = boardtest::read_file(dir.path() / "out");
        size_t reports = 0;
        for (size_t at = out.find(REPORT); at != std::string::npos; at = out.find(REPORT, at + 1))
            reports++;
        if (outcome.status != 128 + SIGTERM || reports != 10) {
            state.SkipWithError("gyro_rate did not run to its tenth report and end_ms");
            return;
        }
        // A reading is the six output registers' frame (its command byte 0xE8).
        const std::string trace = boardtest::read_file(dir.path() / "trace.jsonl");
        for (size_t at = trace.find("\"tx\":[232,"); at != std::string::npos;
             at = trace.find("\"tx\":[232,", at + 1))
            readings++;
        accesses += static_cast<double>(outcome.accesses);
        wall_s += outcome.wall_s;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["wall_s_to_tenth_report"] = wall_s / runs;
    state.counters["accesses_per_reading"] = accesses / readings;
    state.counters["us_per_access"] = wall_s / accesses * 1e6;
}
BENCHMARK(gyro_rate_to_tenth_report)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
