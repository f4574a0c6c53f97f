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

// Observers are asked for input at most this often, so a busy loop pays
// little for it.
constexpr uint64_t POLL_NS = posix::NS_PER_MS;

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

namespace {
const char* fault_name = "boardsim";
}  // namespace

void name_fault_lines(const char* name) { fault_name = name; }

void end_with_fault(const std::string& line)
{
    std::fflush(nullptr);
    std::fprintf(stderr, "%s: %s\n", fault_name, line.c_str());
    if (Simulation::current())
        Simulation::current()->ending();
    // Not exit(): that would destroy the board, which would write its records again.
    std::_Exit(2);
}

Scenario Simulation::scenario_from_environment()
{
    const char* path = std::getenv("BOARDSIM_SCENARIO");
    try {
        return path ? read_scenario_file(path) : builtin_scenario();
    } catch (const ScenarioError& e) {
        end_with_fault(printable(path, std::string::npos) + ": " + e.what());
    }
}

std::unique_ptr<Simulation> Simulation::from_environment(const Scenario& scenario)
{
    const char* trace_path = std::getenv("BOARDSIM_TRACE");
    const char* vcd_path = std::getenv("BOARDSIM_VCD");
    if (trace_path && vcd_path && same_file(trace_path, vcd_path))
        end_with_fault("BOARDSIM_TRACE and BOARDSIM_VCD name the same file: " +
                       printable(trace_path, std::string::npos));
    try {
        return std::make_unique<Simulation>(scenario, trace_path ? Trace::to_file(trace_path) : Trace(),
                                            vcd_path ? Waveform::to_file(vcd_path) : Waveform());
    } catch (const RecordError& e) {
        end_with_fault(e.what());
    }
}

Simulation::Simulation(const Scenario& scenario, Trace trace, Waveform waveform)
    : scenario_(scenario), trace_(std::move(trace)), waveform_(std::move(waveform)),
      virtual_clock_(scenario.clock == ClockKind::Virtual), real_start_ns_(posix::monotonic_ns()),
      end_ns_(scenario.end_ms ? *scenario.end_ms * posix::NS_PER_MS : UINT64_MAX), gyro_(scenario.gyro),
      shown_full_scale_dps_(gyro_.model().full_scale_dps())
{
    for (const KeyPress& p : scenario_.keys) {
        at(p.down_ms * posix::NS_PER_MS, [this, key = p.key] { press_key(key, true); });
        at(p.up_ms * posix::NS_PER_MS, [this, key = p.key] { press_key(key, false); });
    }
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
    uint64_t now = now_ns();
    const uint64_t target = now + ns;
    for (;;) {
        if (now >= next_poll_ns_) {
            next_poll_ns_ = now + POLL_NS;
            for (BoardObserver* observer : observers_)
                observer->poll(now);
        }
        const uint64_t step = std::min({target, next_timer_ns_, end_ns_});
        if (virtual_clock_) {
            virtual_now_ns_ = std::max(virtual_now_ns_, step);
        } else {
            // Whatever kills the program while it waits finds the records
            // whole, and a reader following them sees them as they happen.
            if (sleep) {
                flush_records();
                now = now_ns();
            }
            if (sleep && waiter_ && step > now + SPIN_NS && waiter_->sleep_for(step - SPIN_NS - now)) {
                now = now_ns();
                continue;  // input came, its release maybe before step, or a stop
            }
            // A call on the real clock costs only its own time: nothing to wait for.
            if (step > now) {
                const uint64_t deadline_ns = real_start_ns_ + step;
                if (sleep && !waiter_)
                    posix::wait_until(deadline_ns, SPIN_NS);
                else
                    posix::spin_until(deadline_ns);
            }
        }
        if (next_timer_ns_ <= step) {
            auto first = timers_.begin();
            std::function<void()> fn = std::move(first->second);
            timers_.erase(first);
            next_timer_ns_ = timers_.empty() ? UINT64_MAX : timers_.begin()->first;
            fn();
            now = now_ns();
            continue;
        }
        if (end_ns_ <= step)
            end();
        break;
    }
}

void Simulation::gyro_chip_select(bool high)
{
    gyro_.chip_select(high);
    if (high && gyro_.model().full_scale_dps() != shown_full_scale_dps_)
        show_gyro();
}

void Simulation::set_gyro_rate(const Rates& rate_dps)
{
    gyro_.model().set_rate_dps(rate_dps);
    show_gyro();
}

void Simulation::show_gyro()
{
    shown_full_scale_dps_ = gyro_.model().full_scale_dps();
    for (BoardObserver* observer : observers_)
        observer->gyro(gyro_.model().rate_dps(), shown_full_scale_dps_);
}

void Simulation::press_key(int key, bool down)
{
    held_[key] += down ? 1 : -1;
    for (BoardObserver* observer : observers_)
        observer->key_held(key, held_[key] > 0);
}

void Simulation::observe(std::unique_ptr<BoardObserver> view)
{
    observe(*view);
    views_.push_back(std::move(view));
}

void Simulation::parts_in_use()
{
    // By number: an observer may bring in another as it starts.
    for (size_t n = 0; n < observers_.size(); n++)
        observers_[n]->parts_in_use();
}

void Simulation::ending()
{
    for (BoardObserver* observer : observers_)
        observer->ending();
}

size_t Simulation::next_front_slot()
{
    static size_t slots = 0;
    return slots++;
}

void Simulation::end()
{
    if (tracing())
        emit("end", {{"reason", "end_ms"}});
    finish_records();
    ending();  // before the signal
    if (end_program_) {
        end_ns_ = UINT64_MAX;
        end_program_();
        return;
    }
    // As a kill from the terminal would end it: no handler of the program
    // runs, and what its standard output still buffers is lost.
    std::signal(SIGTERM, SIG_DFL);
    std::raise(SIGTERM);
    std::_Exit(128 + SIGTERM);
}

}  // namespace boardsim
