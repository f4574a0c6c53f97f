// SPDX-License-Identifier: GPL-3.0-or-later
// buzzer_sound: what a person hears from the buzzer pin. A square wave keeps
// its pitch, one above hearing is silence rather than an alias, and the
// sweep of buz_sweep falls, alike from its trace and its waveform.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

using boardtest::Launch;
using boardtest::read_file;
using boardtest::run;
using boardtest::write_file;

constexpr int WAV_RATE = 48000;
constexpr size_t WAV_HEADER_BYTES = 44;

std::vector<int16_t> samples(const std::filesystem::path& wav)
{
    const std::string bytes = read_file(wav);
    EXPECT_GE(bytes.size(), WAV_HEADER_BYTES);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    std::vector<int16_t> out;
    for (size_t n = WAV_HEADER_BYTES; n + 1 < bytes.size(); n += 2)
        out.push_back(
            static_cast<int16_t>(static_cast<uint8_t>(bytes[n]) | static_cast<uint8_t>(bytes[n + 1]) << 8));
    return out;
}

// Pitch from the zero crossings between two times, in seconds from the start.
double pitch_hz(const std::vector<int16_t>& s, double from_s, double to_s)
{
    const auto a = static_cast<size_t>(from_s * WAV_RATE), b = static_cast<size_t>(to_s * WAV_RATE);
    int crossings = 0;
    for (size_t n = a + 1; n < b && n < s.size(); n++)
        crossings += (s[n - 1] < 0) != (s[n] < 0);
    return crossings / (2 * (to_s - from_s));
}

double rms(const std::vector<int16_t>& s)
{
    double sum = 0;
    for (int16_t v : s)
        sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(s.size())) / 32768;
}

// Runs the tool; the WAV (and PNG) go next to the input.
boardtest::Run render(const std::filesystem::path& input, const std::string& wav, bool png = false)
{
    Launch launch{.args = {input.string(), (input.parent_path() / wav).string()}};
    if (png)
        launch.args.push_back((input.parent_path() / "sweep.png").string());
    return run(BUZZER_SOUND, launch);
}

// 100 ms of square wave on pin 6, as the trace writes it.
std::filesystem::path square_wave_trace(const boardtest::TempDir& dir, int half_period_us)
{
    std::string trace;
    int level = 0;
    for (int t = 1000; t < 101000; t += half_period_us, level ^= 1)
        trace += R"({"t_us":)" + std::to_string(t) + R"(,"ev":"write","lib":"wpi","pin":6,"level":)" +
                 std::to_string(level ^ 1) + "}\n";
    auto path = dir.path() / "square.jsonl";
    write_file(path, trace);
    return path;
}

TEST(BuzzerSound, AudibleSquareWaveKeepsItsPitchAndOneAboveHearingIsSilent)
{
    const struct {
        int half_period_us;
        double pitch_hz;  // 0: silent
    } cases[] = {{500, 1000}, {100, 5000}, {16, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.half_period_us) + " us half-period");
        boardtest::TempDir dir;
        auto input = square_wave_trace(dir, c.half_period_us);
        auto result = render(input, "square.wav");
        ASSERT_EQ(result.status, 0) << result.err;
        auto wav = samples(dir.path() / "square.wav");

        // 50 ms of silence either side of the 100 ms of tone.
        EXPECT_NEAR(wav.size(), 0.2 * WAV_RATE, 0.01 * WAV_RATE);
        std::vector<int16_t> tone(wav.begin() + WAV_RATE * 6 / 100, wav.begin() + WAV_RATE * 14 / 100);
        if (c.pitch_hz > 0) {
            EXPECT_NEAR(pitch_hz(wav, 0.06, 0.14), c.pitch_hz, c.pitch_hz * 0.01);
            EXPECT_GT(rms(tone), 0.2);
        } else {
            EXPECT_LT(rms(tone), 0.001) << "31 kHz must not fold back into hearing";
        }
    }
}

TEST(BuzzerSound, SweepOfBuzSweepFallsTheSameFromTraceAndWaveform)
{
    auto sweep =
        run(boardtest::program("buz_sweep"), {.scenario = R"({"clock": "virtual"})", .waveform = true});
    ASSERT_EQ(sweep.status, 0);
    const auto dir = sweep.dir->path();
    ASSERT_EQ(render(dir / "trace.jsonl", "from_trace.wav").status, 0);
    auto from_vcd = render(sweep.waveform, "from_vcd.wav");
    ASSERT_EQ(from_vcd.status, 0) << from_vcd.err;

    auto wav = samples(dir / "from_trace.wav");
    EXPECT_EQ(wav, samples(dir / "from_vcd.wav"));
    // The tone ends 50 ms before the file does; its last cycles have a period
    // of about 400 us, and 30 ms earlier they were less than half as long.
    const double end_s = static_cast<double>(wav.size()) / WAV_RATE - 0.05;
    const double last = pitch_hz(wav, end_s - 6e-3, end_s - 1e-3);
    const double earlier = pitch_hz(wav, end_s - 35e-3, end_s - 30e-3);
    EXPECT_NEAR(last, 2500, 250);
    EXPECT_GT(earlier, 2 * last);
}

TEST(BuzzerSound, DrawsTheSpectrogramWithSox)
{
    ASSERT_EQ(std::system("command -v sox >/dev/null"), 0) << "sox is not installed (scripts/setup.sh sim)";
    boardtest::TempDir dir;
    auto result = render(square_wave_trace(dir, 200), "square.wav", true);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(dir.path() / "sweep.png").substr(1, 3), "PNG");
}

TEST(BuzzerSound, InputWithoutTheBuzzerPinIsAnErrorNamingIt)
{
    boardtest::TempDir dir;
    const struct {
        const char* file;
        const char* text;
        const char* fault;
    } cases[] = {
        {"leds.jsonl", R"({"t_us":5,"ev":"write","lib":"wpi","pin":0,"level":1})",
         "pin 6 never changes level"},
        {"gyro.vcd", "$timescale 1ns $end\n$var wire 1 ! GPIO8_CE0 $end\n$enddefinitions $end\n#0\n1!\n",
         "no signal named WPI6_"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        write_file(dir.path() / c.file, c.text);
        auto result = render(dir.path() / c.file, "out.wav");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err.rfind(std::string("buzzer_sound: ") + (dir.path() / c.file).string() + ": ", 0),
                  0u)
            << result.err;
        EXPECT_NE(result.err.find(c.fault), std::string::npos) << result.err;
    }
}

}  // namespace
