// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated board of this process: its clock, timers, trace, waveform,
// and the state each library's calls act on. The C entry points reach it
// through Simulation::get().
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "board/wiring.h"
#include "boardsim/l3g4200d_spi_target.h"
#include "boardsim/scenario.h"
#include "panel.h"
#include "posix/clock.h"
#include "terminal_keys.h"
#include "trace.h"
#include "waveform.h"
#include "wiringpi_state.h"

namespace boardsim {

// The floor cost of any call into the board, so busy loops advance time.
constexpr uint64_t CALL_COST_NS = posix::NS_PER_US;

// What the bcm2835 calls act on: the BCM2835's GPIO and SPI0, with the
// L3G4200D on SPI0 and its chip select on GPIO 8.
struct Bcm2835State {
    static constexpr int PINS = board::GPIO_LINES;
    static constexpr uint8_t SPI0_FIRST_PIN = board::SPI0_FIRST_LINE, SPI0_LAST_PIN = board::SPI0_LAST_LINE;
    static constexpr unsigned CS = board::wire(board::Part::GyroChipSelect).bcm_line;

    explicit Bcm2835State(const GyroScenario& gyro_scenario);

    L3G4200DSpiTarget gyro;
    bool initialised = false;
    std::array<uint8_t, PINS> fsel{};
    // The output latch, written whatever the pin's function; 0 from power-on.
    std::array<uint8_t, PINS> latch{};
    std::array<uint8_t, PINS> level{};  // what is on the pin
    bool spi_begun = false;
    bool lsb_first = false;
    uint8_t mode = 0;
    uint16_t divider = 0;  // 0 means 65536, as on the chip

    bool frame_fault_reported = false;
    std::vector<uint8_t> frame_tx, frame_rx;

    // Waveform signal ids for GPIO 8 to 11.
    int wave_cs = -1, wave_miso = -1, wave_mosi = -1, wave_sclk = -1;
};

// Ends the process over a fault of the board's set-up or its records: what the
// program wrote is flushed, then one line on standard error, status 2.
[[noreturn]] void end_with_fault(const std::string& line);

class Simulation {
public:
    // The board of this process, configured from the environment on first
    // use; a broken configuration ends the process with status 2.
    static Simulation& get()
    {
        if (!current())
            configure_from_environment();
        return *current();
    }
    static std::unique_ptr<Simulation>& current();

    Simulation(const Scenario& scenario, Trace trace, Waveform waveform);
    ~Simulation();

    const Scenario& scenario() const { return scenario_; }
    uint64_t now_ns() const;

    // Every entry point starts with call(): its cost, due timers, end_ms.
    void call() { advance(virtual_clock_ ? CALL_COST_NS : 0, false); }
    // Time the hardware is busy (an SPI byte): a real clock spins through it.
    void spend(uint64_t ns) { advance(ns, false); }
    // A requested pause: a real clock sleeps through it.
    void wait(uint64_t ns) { advance(ns, true); }
    // A library's delay call: traced as ev with its value, then waited out.
    void pause(const char* ev, uint64_t value, uint64_t unit_ns)
    {
        call();
        if (tracing())
            emit(ev, {{"value", value}});
        wait(value * unit_ns);
    }
    // Runs fn when the board's clock reaches t_ns.
    void at(uint64_t t_ns, std::function<void()> fn);

    // Keys typed on the terminal of standard input press the board's keys:
    // press_key(k) as keyboard key k + 1 is typed. Real clock only; false
    // when there is no such terminal.
    bool take_keyboard(TerminalKeys::OnKey press_key);
    // The terminal's own mode back, before the process ends without unwinding.
    void give_back_terminal() { keyboard_.reset(); }

    // The page of the board in a browser (BOARDSIM_PANEL), or null.
    Panel* panel() { return panel_.get(); }
    // Keys the page holds press the board's keys: press_key(k, down).
    void take_panel_keys(std::function<void(int key, bool down)> press_key)
    {
        panel_press_ = std::move(press_key);
    }

    bool tracing() const { return trace_.on(); }
    void emit(const char* ev, Event fields = Event::object())
    {
        trace_.emit(now_ns(), ev, std::move(fields));
    }
    Trace& trace() { return trace_; }
    Waveform& waveform() { return waveform_; }

    Bcm2835State bcm;
    WiringPiState wpi;

private:
    static void configure_from_environment();
    void open_panel(uint16_t port);
    void poll_panel(uint64_t now);
    void advance(uint64_t ns, bool sleep);
    void flush_records();
    void finish_records();
    [[noreturn]] void end();

    Scenario scenario_;
    Trace trace_;
    Waveform waveform_;
    bool virtual_clock_;
    uint64_t virtual_now_ns_ = 0;
    uint64_t real_start_ns_;
    uint64_t end_ns_;
    std::multimap<uint64_t, std::function<void()>> timers_;
    uint64_t next_timer_ns_ = UINT64_MAX;
    std::unique_ptr<TerminalKeys> keyboard_;
    std::unique_ptr<Panel> panel_;
    std::function<void(int key, bool down)> panel_press_;
    std::array<bool, Panel::KEYS> panel_held_{};
    uint64_t next_panel_poll_ns_ = 0;
};

}  // namespace boardsim
