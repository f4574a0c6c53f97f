// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard on the board, in process: standard input is a pseudo-terminal
// the test types into. When the board takes it, how long a keystroke holds its
// key, and that a keystroke counts from when it was typed, also in a pause.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>
#include <wiringPi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "boardsim/session.h"

namespace {

constexpr int KEYS = 4;
constexpr int FIRST_KEY_PIN = 4;

// Standard input is the far end of a new pseudo-terminal while this lives.
class TypedStdin {
public:
    TypedStdin() : near_(posix_openpt(O_RDWR | O_NOCTTY)), saved_stdin_(dup(STDIN_FILENO))
    {
        if (near_ < 0 || grantpt(near_) != 0 || unlockpt(near_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        const int far = open(ptsname(near_), O_RDWR | O_NOCTTY);
        if (far < 0 || dup2(far, STDIN_FILENO) < 0)
            throw std::runtime_error("cannot open the pseudo-terminal's far end");
        close(far);
    }
    ~TypedStdin()
    {
        dup2(saved_stdin_, STDIN_FILENO);
        close(saved_stdin_);
        close(near_);
    }
    TypedStdin(const TypedStdin&) = delete;
    TypedStdin& operator=(const TypedStdin&) = delete;

    void type(const std::string& keys) const
    {
        if (write(near_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
            throw std::runtime_error("cannot type");
    }
    static bool line_buffered()
    {
        termios mode{};
        tcgetattr(STDIN_FILENO, &mode);
        return mode.c_lflag & ICANON;
    }

private:
    int near_;
    int saved_stdin_;
};

boardsim::Scenario real_clock() { return boardsim::builtin_scenario(); }

void set_up_keys()
{
    ASSERT_EQ(wiringPiSetup(), 0);
    for (int k = 0; k < KEYS; k++) {
        pinMode(FIRST_KEY_PIN + k, INPUT);
        pullUpDnControl(FIRST_KEY_PIN + k, PUD_UP);
    }
}

// What the four keys read, 0 for pressed.
std::vector<int> keys_read()
{
    std::vector<int> levels;
    for (int k = 0; k < KEYS; k++)
        levels.push_back(digitalRead(FIRST_KEY_PIN + k));
    return levels;
}

const std::vector<int> NONE_PRESSED = {1, 1, 1, 1};
const std::vector<int> KEY0_PRESSED = {0, 1, 1, 1};
constexpr uint64_t HOLD_US = 200'000;  // how long a keystroke holds its key

// A check on the real clock holds only if the test ran when it meant to, and
// a loaded machine may hold it up past the check's window. Each attempt, on a
// board of its own, says whether its windows held; one of five must.
void in_a_timely_attempt(const std::function<bool()>& attempt)
{
    for (int n = 0; n < 5; n++)
        if (attempt())
            return;
    ADD_FAILURE() << "held up past the check's window in five attempts out of five";
}

TEST(KeyboardBoard, TakesTheTerminalOnlyOnTheRealClockWithoutScriptedPressesAndGivesItBack)
{
    boardsim::Scenario scripted = real_clock();
    scripted.keys.push_back({0, 1000, 2000});
    const struct {
        const char* name;
        boardsim::Scenario scenario;
        bool taken;
    } cases[] = {
        {"real clock, no presses", real_clock(), true},
        {"virtual clock", boardsim::virtual_scenario(), false},
        {"scripted presses", scripted, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        in_a_timely_attempt([&] {
            TypedStdin keyboard;
            bool timely = true;
            {
                boardsim::Session board(c.scenario);
                set_up_keys();
                EXPECT_EQ(TypedStdin::line_buffered(), !c.taken);
                const uint64_t typed_us = board.now_us();
                keyboard.type("1");
                delay(20);
                const std::vector<int> keys = keys_read();
                timely = board.now_us() < typed_us + HOLD_US;
                if (timely) {
                    EXPECT_EQ(keys, c.taken ? KEY0_PRESSED : NONE_PRESSED);
                }
            }
            EXPECT_TRUE(TypedStdin::line_buffered()) << "the terminal's own mode once the board is gone";
            return timely;
        });
    }
}

// The board takes a keystroke in at or after its typing and by the first read
// that finds its key held, and lets the key go 200 ms after taking it in. Each
// read is timed on the board's clock before and after it, so however late a
// loaded machine runs the test, the hold lies within what the reads around its
// two ends allow: no longer than from the first read finding it held to the
// start of the last, no shorter than from the start of the last read before it
// was taken in to the end of the first finding it let go. Reads a millisecond
// apart make both bounds tight.
TEST(KeyboardBoard, KeystrokeHoldsOnlyItsOwnKeyForTwoHundredMilliseconds)
{
    constexpr uint64_t GIVE_UP_US = 10'000'000;  // far past any lateness of a loaded machine
    for (int k = 0; k < KEYS; k++) {
        SCOPED_TRACE("keyboard key " + std::to_string(k + 1));
        std::vector<int> held = NONE_PRESSED;
        held[k] = 0;
        TypedStdin keyboard;
        boardsim::Session board(real_clock());
        set_up_keys();
        const uint64_t typed_us = board.now_us();
        keyboard.type(std::to_string(k + 1));
        uint64_t not_yet_us = typed_us;  // the start of the last read before it was taken in
        std::optional<uint64_t> held_from_us, last_held_us, let_go_by_us;
        // On until 200 ms of reads have found it let go.
        while (!let_go_by_us || board.now_us() < *let_go_by_us + HOLD_US) {
            ASSERT_LT(board.now_us(), typed_us + GIVE_UP_US)
                << (held_from_us ? "never let go" : "never found held");
            delay(1);
            const uint64_t before_us = board.now_us();
            const std::vector<int> keys = keys_read();
            const uint64_t after_us = board.now_us();
            if (keys != held) {
                // cppcheck-suppress duplicateExpression ; two readings of the board's clock
                EXPECT_EQ(keys, NONE_PRESSED) << before_us - typed_us << " us after the keystroke";
                if (!held_from_us)
                    not_yet_us = before_us;
                else if (!let_go_by_us)
                    let_go_by_us = after_us;
            } else if (let_go_by_us) {
                ADD_FAILURE() << "held again " << before_us - *let_go_by_us << " us after it was let go";
            } else {
                if (!held_from_us)
                    held_from_us = after_us;
                last_held_us = before_us;
            }
        }
        EXPECT_LE(*last_held_us, *held_from_us + HOLD_US)
            << "found held " << *last_held_us - *held_from_us << " us after it was first";
        EXPECT_GE(*let_go_by_us, not_yet_us + HOLD_US)
            << "let go within " << *let_go_by_us - not_yet_us << " us of the last read before";
    }
}

// Strokes 50 ms apart, as a keyboard repeats a key kept down, each holding
// for 200 ms: from the first stroke found held until just after the last, every
// read finds the key held; 200 ms after the last, it is let go. (Taking a
// stroke in up to 100 ms late would not change that.)
TEST(KeyboardBoard, KeyKeptDownByAutoRepeatStaysHeldUntilTheLastStrokeLetsGo)
{
    constexpr uint64_t INTERVAL_US = 50'000;
    in_a_timely_attempt([&] {
        TypedStdin keyboard;
        boardsim::Session board(real_clock());
        set_up_keys();
        std::vector<uint64_t> typed_us;
        std::atomic<bool> typing{true};
        std::thread repeat([&] {
            for (int n = 0; n < 12; n++) {
                typed_us.push_back(board.now_us());
                keyboard.type("2");
                std::this_thread::sleep_for(std::chrono::microseconds(INTERVAL_US));
            }
            typing = false;
        });
        std::vector<std::pair<uint64_t, int>> reads;  // the time each read ended, its level
        while (typing) {
            delay(10);
            const int level = digitalRead(FIRST_KEY_PIN + 1);
            reads.emplace_back(board.now_us(), level);
        }
        repeat.join();
        for (size_t n = 1; n < typed_us.size(); n++)
            if (typed_us[n] - typed_us[n - 1] > 2 * INTERVAL_US)
                return false;
        const auto first_held =
            std::find_if(reads.begin(), reads.end(), [](auto r) { return r.second == 0; });
        EXPECT_NE(first_held, reads.end()) << "never found held";
        for (auto r = first_held; r != reads.end() && r->first < typed_us.back() + INTERVAL_US; ++r)
            EXPECT_EQ(r->second, 0) << "let go " << r->first - typed_us.front()
                                    << " us after the first stroke";
        const uint64_t let_go_us = typed_us.back() + HOLD_US + 2 * INTERVAL_US;
        if (const uint64_t now_us = board.now_us(); now_us < let_go_us)
            delay(static_cast<unsigned>((let_go_us - now_us + 999) / 1000));
        EXPECT_EQ(keys_read(), NONE_PRESSED);
        return true;
    });
}

TEST(KeyboardBoard, OtherKeysPressNothing)
{
    TypedStdin keyboard;
    boardsim::Session board(real_clock());
    set_up_keys();
    keyboard.type("05a q\n\x1b[A");
    for (int n = 0; n < 20; n++) {
        delay(1);
        EXPECT_EQ(keys_read(), NONE_PRESSED);
    }
}

// Typed 50 ms into a one-second pause, so let go some 250 ms in, long before
// the pause ends: as on the Pi, the program never sees it. Counted from the
// pause's end, it would still be held.
TEST(KeyboardBoard, KeystrokeDuringAPauseCountsFromWhenItWasTyped)
{
    constexpr unsigned PAUSE_MS = 1000;
    in_a_timely_attempt([&] {
        TypedStdin keyboard;
        boardsim::Session board(real_clock());
        set_up_keys();
        const uint64_t start_us = board.now_us();
        std::atomic<uint64_t> typed_us{0};
        std::thread typist([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            typed_us = board.now_us();
            keyboard.type("3");
        });
        delay(PAUSE_MS);
        const std::vector<int> keys = keys_read();
        typist.join();
        if (typed_us - start_us > PAUSE_MS * 1000 / 2)
            return false;
        EXPECT_EQ(keys, NONE_PRESSED);
        return true;
    });
}

}  // namespace
