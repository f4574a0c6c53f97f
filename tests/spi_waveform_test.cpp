// SPDX-License-Identifier: GPL-3.0-or-later
// The waveform of SPI0 read back by an independent decoder (sigrok's SPI
// decoder) must give the bytes the trace reports, framed and clocked as the
// L3G4200D needs.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

using Bytes = std::vector<int>;

// One frame a line, "spi-1: E8 FF ...", as sigrok-cli prints transfers.
std::vector<Bytes> decoded_frames(const std::filesystem::path& vcd, const char* line)
{
    // compress: idle stretches are squeezed, which leaves every edge in place
    std::string text =
        boardtest::host_output("sigrok-cli -I vcd:compress=2000 -i '" + vcd.string() +
                               "' -P spi:clk=GPIO11_SCLK:mosi=GPIO10_MOSI:miso=GPIO9_MISO:cs=GPIO8_CE0"
                               ":cpol=1:cpha=1:bitorder=msb-first:wordsize=8 -A spi=" +
                               line + "-transfer 2>&1");
    std::vector<Bytes> frames;
    std::istringstream lines(text);
    for (std::string l; std::getline(lines, l);) {
        std::istringstream words(l.substr(l.find(':') + 1));
        Bytes frame;
        for (std::string hex; words >> hex;)
            frame.push_back(std::stoi(hex, nullptr, 16));
        frames.push_back(frame);
    }
    return frames;
}

struct Change {
    unsigned long long t_ns;
    std::string signal;
    int level;
};

std::vector<Change> vcd_changes(const std::filesystem::path& vcd)
{
    std::ifstream in(vcd);
    std::map<char, std::string> names;
    std::vector<Change> changes;
    unsigned long long t = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("$var", 0) == 0) {
            std::istringstream words(line);
            std::string var, type, width, id, name;
            words >> var >> type >> width >> id >> name;
            names[id[0]] = name;
        } else if (!line.empty() && line[0] == '#') {
            t = std::stoull(line.substr(1));
        } else if (line.size() == 2 && (line[0] == '0' || line[0] == '1')) {
            changes.push_back({t, names.at(line[1]), line[0] - '0'});
        }
    }
    return changes;
}

// The simulated board, and the classic build on the register-level board
// (started without the sanitizers' leak check, which would trace it too).
class SpiWaveform : public ::testing::TestWithParam<bool> {
protected:
    static constexpr const char* SCENARIO =
        R"({"clock": "virtual", "end_ms": 60, "gyro": {"rate_dps": [12.5, -3, 100]}})";
    // Set-up, configuration and the first calibration readings.
    boardtest::Run gyro =
        GetParam()
            ? boardtest::run(
                  boardtest::program("bcm2835-sim"),
                  {.args = {"env", "ASAN_OPTIONS=detect_leaks=0", boardtest::program("hw/gyro_rate")},
                   .scenario = SCENARIO,
                   .waveform = true})
            : boardtest::run(boardtest::program("gyro_rate"), {.scenario = SCENARIO, .waveform = true});
};

// The register-level board traces, which it cannot do under the emulator.
std::vector<bool> boards()
{
    return REGISTER_LEVEL_BOARD ? std::vector<bool>{false, true} : std::vector<bool>{false};
}

INSTANTIATE_TEST_SUITE_P(Boards, SpiWaveform, ::testing::ValuesIn(boards()),
                         [](const ::testing::TestParamInfo<bool>& board) {
                             return board.param ? "RegisterLevel" : "Simulated";
                         });

TEST_P(SpiWaveform, DecodesToTheTracedTransactions)
{
    std::vector<Bytes> traced_tx, traced_rx;
    for (const auto& txn : gyro.events("spi_txn")) {
        traced_tx.push_back(txn["tx"].get<Bytes>());
        traced_rx.push_back(txn["rx"].get<Bytes>());
    }
    ASSERT_GT(traced_tx.size(), 5u);
    EXPECT_EQ(decoded_frames(gyro.waveform, "mosi"), traced_tx);
    EXPECT_EQ(decoded_frames(gyro.waveform, "miso"), traced_rx);
}

TEST_P(SpiWaveform, ChipSelectFramesEveryByteAndTheClockIdlesHigh)
{
    int cs = 1, sclk = -1;
    int frames = 0;
    for (const Change& c : vcd_changes(gyro.waveform)) {
        if (c.signal == "GPIO8_CE0" && c.level != cs) {
            SCOPED_TRACE(c.t_ns);
            EXPECT_EQ(sclk, 1) << "clock idle high at each chip-select edge";
            cs = c.level;
            frames += cs == 0;
        } else if (c.signal == "GPIO11_SCLK" && frames > 0) {
            EXPECT_EQ(cs, 0) << "clock runs only inside a frame, at " << c.t_ns << " ns";
            sclk = c.level;
        } else if (c.signal == "GPIO11_SCLK") {
            sclk = c.level;  // set-up, before the first frame
        }
    }
    EXPECT_EQ(frames, static_cast<int>(gyro.events("spi_txn").size()));
    EXPECT_EQ(cs, 1);
    EXPECT_EQ(sclk, 1);
}

}  // namespace
