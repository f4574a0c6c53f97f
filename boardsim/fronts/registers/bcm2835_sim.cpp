// SPDX-License-Identifier: GPL-3.0-or-later
// bcm2835-sim PROGRAM [ARG...]: runs a program linked with the real bcm2835
// library on the simulated board, one level down: its memory device is a
// stand-in, and every access to the BCM2835's registers is carried out on a
// model of them with the board's devices on the pins. Its own faults are one
// line and status 2; otherwise it ends as the program ended.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "simulation.h"
#include "stand_in.h"
#include "tracer.h"

using boardsim::Simulation;
namespace registers = boardsim::registers;

namespace {

[[noreturn]] void fault(const std::string& line)
{
    std::fprintf(stderr, "bcm2835-sim: %s\n", line.c_str());
    std::exit(2);
}

}  // namespace

int main(int argc, char* argv[])
{
    boardsim::name_fault_lines("bcm2835-sim");
    if (argc < 2)
        fault("usage: bcm2835-sim PROGRAM [ARG...]");
    // The page follows the libraries' calls, which this board does not see.
    if (std::getenv("BOARDSIM_PANEL"))
        fault("BOARDSIM_PANEL: the register-level board has no panel");
    const boardsim::Scenario scenario = Simulation::scenario_from_environment();
    // A library that fails its SPI set-up is one run by an ordinary user.
    const registers::Device device = !scenario.bcm2835_init_ok        ? registers::Device::None
                                     : !scenario.bcm2835_spi_begin_ok ? registers::Device::GpioMem
                                                                      : registers::Device::Mem;
    try {
        const registers::StandIn stand_in = registers::StandIn::make(device);
        // The board's clock starts with the program, the namespaces made.
        Simulation::current() = Simulation::from_environment(scenario);
        registers::Tracer tracer(stand_in, *Simulation::current());
        return tracer.run(argv + 1);
    } catch (const std::exception& e) {
        fault(e.what());
    }
}
