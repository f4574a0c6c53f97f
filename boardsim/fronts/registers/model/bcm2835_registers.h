// SPDX-License-Identifier: GPL-3.0-or-later
// The BCM2835's registers, as a program linked with a real library (bcm2835,
// wiringPi) reaches them through its memory device, over the simulated
// board: its clock, trace and waveform, the L3G4200D on SPI0 and the keys on
// their lines. Offsets are from the peripheral base (register_map.h); which
// registers are modelled, and how, is the register map's, in the source.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <vector>

#include "board/gpio.h"
#include "board/wiring.h"
#include "register_map.h"
#include "simulation.h"
#include "spi_waveform.h"

namespace boardsim::registers {

// An access the model cannot carry out; what() is the whole reason.
struct RegisterFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// How the trace and the waveform name the lines: by BCM number, as the
// bcm2835 library does, or by wiringPi pin where the board has one.
enum class Naming { Bcm2835, WiringPi };

// The board's registers, kept on the board (Simulation::front) so that it
// can follow the keys for as long as it lives.
class Bcm2835Registers : public FrontState, public BoardObserver {
public:
    static constexpr unsigned PINS = board::GPIO_LINES;
    static constexpr unsigned FIFO_BYTES = 64;

    explicit Bcm2835Registers(Simulation& sim);

    // Before the first access: the library the program reaches the
    // registers with, whose names the lines get (Bcm2835 unless told).
    void name_lines(Naming naming) { naming_ = naming; }
    // A 32-bit word at offset from the peripheral base, by the program's
    // thread-th thread in order of creation (0: its first); throws
    // RegisterFault for a register the model does not implement. The
    // access's cost on the board's clock is its caller's to charge, before it.
    uint32_t read(uint32_t offset, unsigned thread);
    void write(uint32_t offset, uint32_t value, unsigned thread);

    void key_held(int key, bool held) override;

private:
    // The map's entries name these for each register's reads and writes; reg
    // is the offset in its block.
    friend struct RegisterMap;
    uint32_t read_fsel(uint32_t reg);
    void write_fsel(uint32_t reg, uint32_t value);
    void write_set(uint32_t reg, uint32_t value);
    void write_clear(uint32_t reg, uint32_t value);
    uint32_t read_levels(uint32_t reg);
    void write_pud(uint32_t reg, uint32_t value);
    void write_pud_clock(uint32_t reg, uint32_t value);
    uint32_t read_pull_direct(uint32_t reg);
    void write_pull_direct(uint32_t reg, uint32_t value);
    uint32_t read_spi_cs(uint32_t reg);
    void write_spi_cs(uint32_t reg, uint32_t value);
    uint32_t read_spi_fifo(uint32_t reg);
    void write_spi_fifo(uint32_t reg, uint32_t value);
    uint32_t read_spi_clk(uint32_t reg);
    void write_spi_clk(uint32_t reg, uint32_t value);
    uint32_t read_system_timer(uint32_t reg);
    uint32_t read_arm_timer_control(uint32_t reg);
    void write_arm_timer_control(uint32_t reg, uint32_t value);
    uint32_t read_arm_timer_pre_divider(uint32_t reg);
    void write_arm_timer_pre_divider(uint32_t reg, uint32_t value);

    void declare_lines();
    void show_lines();
    void show_parts(unsigned line);
    bool drives(unsigned line) const;  // an output: its latch is on it
    void name_line(Event& fields, unsigned line) const;
    uint8_t pin_level(unsigned pin) const;
    void set_latches(unsigned bank, uint32_t bits, uint8_t level);
    void follow_chip_select();
    void clock_fifo();
    void clock_byte(uint8_t tx);
    bool spi_owns_bus() const;
    uint8_t spi_mode() const;

    Simulation& sim_;
    const board::Soc& soc_;  // the scenario's
    Naming naming_ = Naming::Bcm2835;
    bool lines_declared_ = false;
    unsigned thread_ = 0;                      // whose access is being served
    std::array<int, PINS> line_wave_{};        // waveform ids of the board's lines off SPI0, -1 none
    std::array<uint8_t, PINS> shown_level_{};  // their levels on the waveform
    std::array<bool, PINS> shown_driven_{};    // and whether outputs, as last shown
    std::array<uint8_t, PINS> fsel_{};
    std::array<uint8_t, PINS> latch_{};
    std::array<board::Bias, PINS> pull_{};
    std::array<int, PINS> last_read_{};  // the level last traced as read, -1 none
    uint32_t pud_ = 0;

    uint32_t arm_timer_control_, arm_timer_pre_divider_;

    uint32_t spi_cs_ = 0;
    uint32_t spi_clk_ = 0;
    std::deque<uint8_t> tx_fifo_, rx_fifo_;

    uint8_t chip_select_level_;
    bool frame_fault_reported_ = false;
    std::vector<uint8_t> frame_tx_, frame_rx_;
    SpiSignals wave_;
};

}  // namespace boardsim::registers
