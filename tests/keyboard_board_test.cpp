// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard on the board, in process: standard input is a pseudo-terminal
// the test types into. When the board takes it, how long a keystroke holds its
// key, and that a keystroke counts from when it was typed, also in a pause.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>
#include <wiringPi.h>

#include <chrono>
#include <cstdlib>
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
        TypedStdin keyboard;
        {
            boardsim::Session board(c.scenario);
            set_up_keys();
            EXPECT_EQ(TypedStdin::line_buffered(), !c.taken);
            keyboard.type("1");
            delay(20);
            EXPECT_EQ(keys_read(), c.taken ? KEY0_PRESSED : NONE_PRESSED);
        }
        EXPECT_TRUE(TypedStdin::line_buffered()) << "the terminal's own mode once the board is gone";
    }
}

TEST(KeyboardBoard, KeystrokeHoldsOnlyItsOwnKeyForTwoHundredMilliseconds)
{
    for (int k = 0; k < KEYS; k++) {
        SCOPED_TRACE("keyboard key " + std::to_string(k + 1));
        TypedStdin keyboard;
        boardsim::Session board(real_clock());
        set_up_keys();
        keyboard.type(std::to_string(k + 1));
        delay(100);
        std::vector<int> held = NONE_PRESSED;
        held[k] = 0;
        EXPECT_EQ(keys_read(), held);
        delay(150);
        EXPECT_EQ(keys_read(), NONE_PRESSED) << "released 200 ms after the keystroke";
    }
}

TEST(KeyboardBoard, KeyKeptDownByAutoRepeatStaysHeldUntilTheLastStrokeLetsGo)
{
    // Strokes 50 ms apart, as a keyboard repeats a key kept down: each holds
    // for 200 ms, so the key is never let go between them.
    TypedStdin keyboard;
    boardsim::Session board(real_clock());
    set_up_keys();
    keyboard.type("2");
    std::thread repeat([&] {
        for (int n = 0; n < 12; n++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            keyboard.type("2");
        }
    });
    int released_reads = 0;
    for (int ms = 0; ms < 600; ms += 10) {
        delay(10);
        released_reads += digitalRead(FIRST_KEY_PIN + 1);
    }
    repeat.join();
    EXPECT_EQ(released_reads, 0);
    delay(250);
    EXPECT_EQ(keys_read(), NONE_PRESSED);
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

TEST(KeyboardBoard, KeystrokeDuringAPauseCountsFromWhenItWasTyped)
{
    // Typed 50 ms into a 400 ms pause, so let go at 250 ms, well before the
    // pause ends: as on the Pi, the program never sees it.
    TypedStdin keyboard;
    boardsim::Session board(real_clock());
    set_up_keys();
    std::thread typist([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        keyboard.type("3");
    });
    delay(400);
    typist.join();
    EXPECT_EQ(keys_read(), NONE_PRESSED);
}

}  // namespace
