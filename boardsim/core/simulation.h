// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated board of this process: its clock and timers, its trace and
// waveform, the scenario's keys and the L3G4200D on SPI0. Fronts (the
// libraries' calls) act on it and keep their own state on it; views observe
// it and give it input. It knows neither.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "board/wiring.h"
#include "boardsim/l3g4200d_spi_target.h"
#include "boardsim/scenario.h"
#include "fault.h"
#include "observer.h"
#include "posix/clock.h"
#include "trace.h"
#include "waveform.h"

namespace boardsim {

// The floor cost of any call into the board, so busy loops advance time.
constexpr uint64_t CALL_COST_NS = posix::NS_PER_US;

// What a front keeps on the board (its library's view of the pins), made at
// its first use and gone with the board.
class FrontState {
public:
    virtual ~FrontState() = default;
};

class Simulation {
public:
    // The board of this process, once someone has made it. Here, so every
    // library call finds it without a call.
    static std::unique_ptr<Simulation>& current()
    {
        static std::unique_ptr<Simulation> board;
        return board;
    }

    // The scenario BOARDSIM_SCENARIO names, or the built-in one; and a board
    // of it with the records BOARDSIM_TRACE and BOARDSIM_VCD name. A fault of
    // either ends the process (end_with_fault).
    static Scenario scenario_from_environment();
    static std::unique_ptr<Simulation> from_environment(const Scenario& scenario);

    Simulation(const Scenario& scenario, Trace trace, Waveform waveform);
    ~Simulation();
    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;

    const Scenario& scenario() const { return scenario_; }
    uint64_t now_ns() const;
    bool virtual_clock() const { return virtual_clock_; }
    // Where time 0 of a real clock is on CLOCK_MONOTONIC.
    uint64_t real_start_ns() const { return real_start_ns_; }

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
    // When the next timer is due, UINT64_MAX for none.
    uint64_t next_timer_ns() const { return next_timer_ns_; }
    // At end_ms, once the end event and the records are written whole: the
    // process dies of SIGTERM, unless a front that serves another program
    // ends that one here instead (and the board goes on).
    void end_program_with(std::function<void()> end_program) { end_program_ = std::move(end_program); }

    bool tracing() const { return trace_.on(); }
    void emit(const char* ev, Event fields = Event::object())
    {
        trace_.emit(now_ns(), ev, std::move(fields));
    }
    Trace& trace() { return trace_; }
    Waveform& waveform() { return waveform_; }

    // The L3G4200D on SPI0. Its chip-select line goes through the board, so
    // a full scale the program sets is shown once its frame ends.
    L3G4200DSpiTarget& gyro() { return gyro_; }
    void gyro_chip_select(bool high);

    // The board's input, from the scenario's presses or a view: one press
    // more (down) or less on the key; the gyroscope's rate.
    void press_key(int key, bool down);
    bool key_held(int key) const { return held_[key] > 0; }
    void set_gyro_rate(const Rates& rate_dps);

    // Whoever watches the board: told what changes, in the order they came.
    // The board owns a view given to it; a front's state watches as long as
    // it lives, which is the board's life.
    void observe(BoardObserver& observer) { observers_.push_back(&observer); }
    void observe(std::unique_ptr<BoardObserver> view);
    bool observed() const { return !observers_.empty(); }
    // The one view whose input cuts pauses short, or nullptr.
    void wait_on_input(InputWaiter* waiter) { waiter_ = waiter; }

    // What fronts report, for the observers.
    void parts_in_use();
    void part_line(const board::Wire& wire, bool level, bool driven)
    {
        for (BoardObserver* observer : observers_)
            observer->part_line(wire, level, driven);
    }
    // Observers give back what they hold; the process is about to end.
    void ending();

    // The state the front State keeps on this board, made at its first use
    // from the board.
    template <std::derived_from<FrontState> State> State& front()
    {
        const size_t slot = front_slot<State>;
        if (slot < fronts_.size() && fronts_[slot]) [[likely]]
            return static_cast<State&>(*fronts_[slot]);
        if (slot >= fronts_.size())
            fronts_.resize(slot + 1);
        fronts_[slot] = std::make_unique<State>(*this);
        return static_cast<State&>(*fronts_[slot]);
    }

private:
    static size_t next_front_slot();
    // Numbered as the program starts, so a call reads its front's slot as it is.
    template <std::derived_from<FrontState> State> static inline const size_t front_slot = next_front_slot();
    void advance(uint64_t ns, bool sleep);
    void flush_records();
    void finish_records();
    void show_gyro();
    void end();

    Scenario scenario_;
    Trace trace_;
    Waveform waveform_;
    bool virtual_clock_;
    uint64_t virtual_now_ns_ = 0;
    uint64_t real_start_ns_;
    uint64_t end_ns_;
    std::function<void()> end_program_;
    std::multimap<uint64_t, std::function<void()>> timers_;
    uint64_t next_timer_ns_ = UINT64_MAX;

    L3G4200DSpiTarget gyro_;
    double shown_full_scale_dps_;
    std::array<int, board::count(board::Part::Key)> held_{};  // presses in force, per key

    std::vector<BoardObserver*> observers_;
    uint64_t next_poll_ns_ = 0;
    InputWaiter* waiter_ = nullptr;
    // Last, so what watches goes before the board it watches.
    std::vector<std::unique_ptr<FrontState>> fronts_;
    std::vector<std::unique_ptr<BoardObserver>> views_;
};

}  // namespace boardsim
