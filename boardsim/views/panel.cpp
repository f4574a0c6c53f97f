// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's state, as the board sets it and the page reads it.
#include "panel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "posix/clock.h"

namespace boardsim {

std::optional<uint16_t> parse_panel_port(const char* text)
{
    const size_t length = std::strlen(text);
    if (length == 0 || length > 5 || std::strspn(text, "0123456789") != length)
        return std::nullopt;
    const long port = std::strtol(text, nullptr, 10);
    if (port > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(port);
}

std::string Panel::address() const
{
    return "http://" + std::string(PANEL_HOST) + ":" + std::to_string(port_) + "/";
}

uint64_t Panel::board_now_ns() const { return posix::monotonic_ns() - clock_origin_ns_; }

void Panel::show_led(int led, bool on) { leds_[led].store(on, std::memory_order_relaxed); }

void Panel::show_key(int key, bool held) { keys_[key].store(held, std::memory_order_relaxed); }

void Panel::show_buzzer(bool level, uint64_t now_ns)
{
    if (level == last_level_)
        return;
    last_level_ = level;
    buzzer_level_.store(level, std::memory_order_relaxed);
    if (!level)
        return;
    if (last_rise_ns_ != 0)
        buzzer_period_ns_.store(now_ns - last_rise_ns_, std::memory_order_relaxed);
    last_rise_ns_ = now_ns;
    buzzer_rise_ns_.store(now_ns, std::memory_order_relaxed);
}

void Panel::show_full_scale(double dps) { full_scale_dps_.store(dps, std::memory_order_relaxed); }

std::array<bool, Panel::KEYS> Panel::keys_held(uint64_t now_ns) const
{
    std::array<bool, KEYS> held{};
    for (int key = 0; key < KEYS; key++)
        held[key] = key_until_ns_[key].load(std::memory_order_relaxed) > now_ns;
    return held;
}

std::optional<Panel::Rates> Panel::new_rate()
{
    const uint32_t version = rate_version_.load(std::memory_order_acquire);
    if (version == rate_seen_)
        return std::nullopt;
    rate_seen_ = version;
    Rates rates{};
    for (int axis = 0; axis < AXES; axis++)
        rates[axis] = rate_set_[axis].load(std::memory_order_relaxed);
    return rates;
}

// The buzzer's tone is that of its last full cycle, rising edge to rising
// edge; two such cycles without a rising edge are silence.
std::string Panel::snapshot() const
{
    const uint64_t now = board_now_ns();
    const uint64_t period = buzzer_period_ns_.load(std::memory_order_relaxed);
    const uint64_t rise = buzzer_rise_ns_.load(std::memory_order_relaxed);
    const bool sounding = period > 0 && now - std::min(now, rise) <= 2 * period;
    nlohmann::json state = {
        {"leds", nlohmann::json::array()},
        {"keys", nlohmann::json::array()},
        {"takes_keys", takes_.keys},
        {"takes_rate", takes_.rate},
        {"buzzer",
         {{"level", buzzer_level_.load(std::memory_order_relaxed) ? 1 : 0},
          {"hz", sounding ? std::lround(1e9 / static_cast<double>(period)) : 0}}},
        {"rate_dps", nlohmann::json::array()},
        {"full_scale_dps", full_scale_dps_.load(std::memory_order_relaxed)},
    };
    for (const std::atomic<bool>& led : leds_)
        state["leds"].push_back(led.load(std::memory_order_relaxed) ? 1 : 0);
    for (const std::atomic<bool>& key : keys_)
        state["keys"].push_back(key.load(std::memory_order_relaxed) ? 1 : 0);
    for (int axis = 0; axis < AXES; axis++)
        state["rate_dps"].push_back(rate_set_[axis].load(std::memory_order_relaxed));
    return state.dump();
}

}  // namespace boardsim
