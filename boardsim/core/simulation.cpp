// SPDX-License-Identifier: GPL-3.0-or-later
#include "simulation.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "posix/clock.h"

namespace boardsim {
namespace {

// Sleeping is coarse; the last stretch is spun so delays end on time.
constexpr uint64_t SPIN_NS = posix::NS_PER_MS;

// The page's presses and rates are taken at most this often, so a busy loop
// pays little for them.
constexpr uint64_t PANEL_POLL_NS = posix::NS_PER_MS;

// Checked before either is opened, so a refusal truncates neither.
bool same_file(const char* a, const char* b)
{
    std::error_code error_a, error_b;
    if (std::filesystem::equivalent(a, b, error_a))
        return true;
    const auto resolved = [](const char* path, std::error_code& error) {
        const std::filesystem::path whole = std::filesystem::absolute(path, error);
        return error ? whole : std::filesystem::weakly_canonical(whole, error);
    };
    const auto resolved_a = resolved(a, error_a);
    const auto resolved_b = resolved(b, error_b);
    return error_a || error_b ? std::string_view(a) == b : resolved_a == resolved_b;
}

}  // namespace

Bcm2835State::Bcm2835State(const GyroScenario& gyro_scenario) : gyro(gyro_scenario)
{
    level[CS] = 1;  // pulled up on the board: the chip starts deselected
}

std::unique_ptr<Simulation>& Simulation::current()
{
    static std::unique_ptr<Simulation> board;
    return board;
}

void end_with_fault(const std::string& line)
{
    std::fflush(nullptr);
    std::fprintf(stderr, "boardsim: %s\n", line.c_str());
    if (Simulation::current())
        Simulation::current()->give_back_terminal();
    // Not exit(): that would destroy the board, which would write its records again.
    std::_Exit(2);
}

void Simulation::configure_from_environment()
{
    const char* scenario_path = std::getenv("BOARDSIM_SCENARIO");
    const char* trace_path = std::getenv("BOARDSIM_TRACE");
    const char* vcd_path = std::getenv("BOARDSIM_VCD");
    const char* panel_port = std::getenv("BOARDSIM_PANEL");
    Scenario scenario;
    try {
        scenario = scenario_path ? read_scenario_file(scenario_path) : builtin_scenario();
    } catch (const ScenarioError& e) {
        end_with_fault(printable(scenario_path, std::string::npos) + ": " + e.what());
    }
    const std::optional<uint16_t> port = panel_port ? parse_panel_port(panel_port) : std::nullopt;
    if (panel_port && !port)
        end_with_fault("BOARDSIM_PANEL: \"" + printable(panel_port) + "\" is not a port number (0 to 65535)");
    // A page follows the board as a person does, in real time.
    if (panel_port && scenario.clock == ClockKind::Virtual)
        end_with_fault("BOARDSIM_PANEL: the panel needs the real clock, and the scenario's is virtual");
    if (trace_path && vcd_path && same_file(trace_path, vcd_path))
        end_with_fault("BOARDSIM_TRACE and BOARDSIM_VCD name the same file: " +
                       printable(trace_path, std::string::npos));
    try {
        current() = std::make_unique<Simulation>(scenario, trace_path ? Trace::to_file(trace_path) : Trace(),
                                                 vcd_path ? Waveform::to_file(vcd_path) : Waveform());
    } catch (const RecordError& e) {
        end_with_fault(e.what());
    }
    if (port)
        current()->open_panel(*port);
}

void Simulation::open_panel(uint16_t port)
{
    const Panel::Takes takes{.keys = scenario_.keys.empty(),
                             .rate = scenario_.gyro.present && scenario_.gyro.samples.empty()};
    try {
        panel_ = std::make_unique<Panel>(port, takes, bcm.gyro.model().rate_dps(), real_start_ns_);
    } catch (const PanelError& e) {
        end_with_fault(std::string("BOARDSIM_PANEL: ") + e.what());
    }
    panel_->show_full_scale(bcm.gyro.model().full_scale_dps());
    std::fprintf(stderr, "boardsim: panel at %s\n", panel_->address().c_str());
}

void Simulation::poll_panel(uint64_t now)
{
    if (now < next_panel_poll_ns_)
        return;
    next_panel_poll_ns_ = now + PANEL_POLL_NS;
    const std::array<bool, Panel::KEYS> held = panel_->keys_held(now);
    for (int key = 0; key < Panel::KEYS; key++) {
        if (held[key] != panel_held_[key] && panel_press_) {
            panel_held_[key] = held[key];
            panel_press_(key, held[key]);
        }
    }
    if (const std::optional<Panel::Rates> rate = panel_->new_rate())
        bcm.gyro.model().set_rate_dps(*rate);
    panel_->show_full_scale(bcm.gyro.model().full_scale_dps());
}

Simulation::Simulation(const Scenario& scenario, Trace trace, Waveform waveform)
    : bcm(scenario.gyro), scenario_(scenario), trace_(std::move(trace)), waveform_(std::move(waveform)),
      virtual_clock_(scenario.clock == ClockKind::Virtual), real_start_ns_(posix::monotonic_ns()),
      end_ns_(scenario.end_ms ? *scenario.end_ms * posix::NS_PER_MS : UINT64_MAX)
{
}

Simulation::~Simulation() { finish_records(); }

// The trace last: a reader who finds a record in it finds the waveform as far.
void Simulation::flush_records()
{
    waveform_.flush(now_ns());
    trace_.flush();
}

void Simulation::finish_records()
{
    trace_.flush();
    waveform_.finish(now_ns());
}

uint64_t Simulation::now_ns() const
{
    return virtual_clock_ ? virtual_now_ns_ : posix::monotonic_ns() - real_start_ns_;
}

void Simulation::at(uint64_t t_ns, std::function<void()> fn)
{
    timers_.emplace(t_ns, std::move(fn));
    next_timer_ns_ = timers_.begin()->first;
}

void Simulation::advance(uint64_t ns, bool sleep)
{
    const uint64_t target = now_ns() + ns;
    for (;;) {
        if (keyboard_)
            keyboard_->poll(now_ns());
        if (panel_)
            poll_panel(now_ns());
        const uint64_t step = std::min({target, next_timer_ns_, end_ns_});
        if (virtual_clock_) {
            virtual_now_ns_ = std::max(virtual_now_ns_, step);
        } else {
            // Whatever kills the program while it waits finds the records
            // whole, and a reader following them sees them as they happen.
            if (sleep)
                flush_records();
            const uint64_t now = now_ns();
            if (sleep && keyboard_ && step > now + SPIN_NS && keyboard_->sleep_for(step - SPIN_NS - now))
                continue;  // a key typed, its release maybe before step, or a stop
            const uint64_t deadline_ns = real_start_ns_ + step;
            if (sleep && !keyboard_)
                posix::wait_until(deadline_ns, SPIN_NS);
            else
                posix::spin_until(deadline_ns);
        }
        if (next_timer_ns_ <= step) {
            auto first = timers_.begin();
            std::function<void()> fn = std::move(first->second);
            timers_.erase(first);
            next_timer_ns_ = timers_.empty() ? UINT64_MAX : timers_.begin()->first;
            fn();
            continue;
        }
        if (end_ns_ <= step)
            end();
        break;
    }
}

bool Simulation::take_keyboard(TerminalKeys::OnKey press_key)
{
    if (!virtual_clock_)
        keyboard_ = TerminalKeys::open(std::move(press_key));
    return keyboard_ != nullptr;
}

void Simulation::end()
{
    if (tracing())
        emit("end", {{"reason", "end_ms"}});
    finish_records();
    give_back_terminal();  // before the signal
    // As a kill from the terminal would end it: no handler of the program
    // runs, and what its standard output still buffers is lost.
    std::signal(SIGTERM, SIG_DFL);
    std::raise(SIGTERM);
    std::_Exit(128 + SIGTERM);
}

}  // namespace boardsim
