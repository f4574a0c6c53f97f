// SPDX-License-Identifier: GPL-3.0-or-later
// bcm2835-sim [--] PROGRAM [ARG...]: runs a program linked with the real bcm2835
// library on the simulated board, one level down: its memory device is a
// stand-in, and every access to the BCM2835's registers is carried out on a
// model of them with the board's devices on the pins. Its own faults are one
// line and status 2; otherwise it ends as the program ended.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "panel_view.h"
#include "simulation.h"
#include "stand_in.h"
#include "tracer.h"

using boardsim::Simulation;
namespace registers = boardsim::registers;

namespace {

constexpr const char* USAGE =
    "Usage: bcm2835-sim [--] PROGRAM [ARG...]\n"
    "\n"
    "Runs PROGRAM, linked with the real bcm2835 library, on the simulated board at\n"
    "register level: every access to the BCM2835's registers is carried out on a\n"
    "model of them, with the board's devices on the pins. BOARDSIM_SCENARIO,\n"
    "BOARDSIM_TRACE, BOARDSIM_VCD and BOARDSIM_PANEL set it up as for the simulated\n"
    "board. A PROGRAM whose name starts with \"-\" comes after \"--\". Ends as PROGRAM\n"
    "ended (128 + N after signal N), or with one line and status 2 on a fault of its\n"
    "own.\n";

[[noreturn]] void fault(const std::string& line)
{
    std::fprintf(stderr, "bcm2835-sim: %s\n", line.c_str());
    std::exit(2);
}

// The program and its arguments, once the options before it are taken.
char** program_arguments(int argc, char* argv[])
{
    if (argc < 2)
        fault("missing PROGRAM (try 'bcm2835-sim --help')");
    const std::string first = argv[1];
    if (first == "-h" || first == "--help") {
        std::fputs(USAGE, stdout);
        std::exit(0);
    }
    if (first == "--") {
        if (argc < 3)
            fault("missing PROGRAM after -- (try 'bcm2835-sim --help')");
        return argv + 2;
    }
    if (first.size() > 1 && first[0] == '-')
        fault("unknown option '" + first + "' (try 'bcm2835-sim --help')");
    return argv + 1;
}

}  // namespace

int main(int argc, char* argv[])
{
    boardsim::name_fault_lines("bcm2835-sim");
    char** const program = program_arguments(argc, argv);
    const boardsim::Scenario scenario = Simulation::scenario_from_environment();
    const std::optional<uint16_t> panel_port = boardsim::panel_port_from_environment(scenario);
    // A library that fails its SPI set-up is one run by an ordinary user.
    const registers::Device device = !scenario.bcm2835_init_ok        ? registers::Device::None
                                     : !scenario.bcm2835_spi_begin_ok ? registers::Device::GpioMem
                                                                      : registers::Device::Mem;
    try {
        const registers::StandIn stand_in = registers::StandIn::make(device, *board::find_soc(scenario.soc));
        // The board's clock starts with the program, the namespaces made.
        Simulation::current() = Simulation::from_environment(scenario);
        if (panel_port)
            boardsim::open_panel(*Simulation::current(), *panel_port);
        registers::Tracer tracer(stand_in, *Simulation::current());
        return tracer.run(program);
    } catch (const std::exception& e) {
        fault(e.what());
    }
}
