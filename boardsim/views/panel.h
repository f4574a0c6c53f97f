// SPDX-License-Identifier: GPL-3.0-or-later
// The board in a browser: a page of the board served on 127.0.0.1, pushed what
// the board shows (LEDs, keys, buzzer, the gyroscope's rate) and taking what
// a person does there (hold a key, set a rate). The board's side only stores
// and loads atomics; serving happens on the panel's own threads, so a page,
// however slow, never holds the board up.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "board/wiring.h"

namespace boardsim {

// The panel listens on loopback only: nothing beyond this machine reaches it.
constexpr const char* PANEL_HOST = "127.0.0.1";

struct PanelError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "8080" or "0" (any free port); nothing for anything else.
std::optional<uint16_t> parse_panel_port(const char* text);

class Panel {
public:
    static constexpr int LEDS = board::count(board::Part::Led), KEYS = board::count(board::Part::Key);
    static constexpr int AXES = 3;
    using Rates = std::array<double, AXES>;

    // What the page may change: keys unless the scenario presses them, the
    // rate unless the scenario gives raw samples.
    struct Takes {
        bool keys;
        bool rate;
    };

    // Listens on 127.0.0.1:port (0: a free one), the gyroscope turning at
    // rate_dps and the board's time 0 being clock_origin_ns on CLOCK_MONOTONIC;
    // throws PanelError with the reason.
    Panel(uint16_t port, Takes takes, const Rates& rate_dps, uint64_t clock_origin_ns);
    ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    uint16_t port() const { return port_; }
    std::string address() const;

    // The board's side: what it shows, at the board's time now_ns.
    void show_led(int led, bool on);
    void show_key(int key, bool held);
    void show_buzzer(bool level, uint64_t now_ns);
    void show_full_scale(double dps);

    // The board's side: the keys the page holds now, and a rate the page has
    // set since the last call.
    std::array<bool, KEYS> keys_held(uint64_t now_ns) const;
    std::optional<Rates> new_rate();

private:
    // The HTTP side, on threads of its own (panel_server.cpp); a build
    // without an HTTP library has none (panel_no_server.cpp).
    struct Serving;

    // The state as the page gets it: a JSON object.
    std::string snapshot() const;
    uint64_t board_now_ns() const;

    const Takes takes_;
    const uint64_t clock_origin_ns_;
    uint16_t port_ = 0;

    // One atomic each, so showing one is a plain store.
    std::array<std::atomic<bool>, LEDS> leds_{};
    std::array<std::atomic<bool>, KEYS> keys_{};
    std::atomic<bool> buzzer_level_{false};
    std::atomic<uint64_t> buzzer_rise_ns_{0}, buzzer_period_ns_{0};
    std::atomic<double> full_scale_dps_{0};
    uint64_t last_rise_ns_ = 0;  // the board's own, for the period
    bool last_level_ = false;

    std::array<std::atomic<uint64_t>, KEYS> key_until_ns_{};  // held by the page until
    // The rate the page shows is the one it asked for, even while the board
    // sleeps through a pause and takes it only at its next call.
    std::array<std::atomic<double>, AXES> rate_set_{};
    std::atomic<uint32_t> rate_version_{0};
    uint32_t rate_seen_ = 0;

    // Last, so its threads have stopped before the state they read goes.
    std::unique_ptr<Serving> serving_;
};

}  // namespace boardsim
