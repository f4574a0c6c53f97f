// SPDX-License-Identifier: GPL-3.0-or-later
// gyro_rate as a user meets it: the real binary on the simulated board, its
// exact output, its status, and what the trace says it did to the bus.
#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

using boardtest::program;
using boardtest::run;
using Sample = std::array<int, 3>;

const std::string BANNER = "\rl3f4200D ID ..\r\n"
                           "\r\n******In the initialization!  Do not move the module!!******\r\n";
const std::string RULE = "\r\n*************************************************\r\n";

std::string report(const char* x, const char* y, const char* z)
{
    return std::string("\r\n******  L3G4200D  ******\r\n") + "x=" + x + " rad/s\r\n" + "y=" + y +
           " rad/s\r\n" + "z=" + z + " rad/s\r\n";
}

// Calibration readings at FS 250 dps (8.75 mdps a count), then monitoring
// readings in which only the reported passes (10, 110, 210) differ from a
// filler, so a report can only show the reading of its own pass.
std::string scenario_with_reports(const std::array<Sample, 3>& reported, int end_ms)
{
    std::vector<Sample> samples;
    for (int n = 0; n < 100; n++)
        samples.push_back(n % 2 ? Sample{1600, -400, 8} : Sample{800, -400, 0});
    for (int pass = 1; pass <= 211; pass++)
        samples.push_back(pass == 10    ? reported[0]
                          : pass == 110 ? reported[1]
                          : pass == 210 ? reported[2]
                                        : Sample{5000, 5000, 5000});
    nlohmann::json s = {{"clock", "virtual"}, {"end_ms", end_ms}, {"gyro", {{"samples", samples}}}};
    return s.dump();
}

TEST(GyroRate, PrintsBannerPlainMeanBiasAndTruncatedReportsOfSinglePasses)
{
    // Biases: x mean of 7 and 14 = 10.5, y -3.5, z mean of 0 and 0.07.
    auto result =
        run(program("gyro_rate"),
            {.scenario = scenario_with_reports({Sample{1600, -400, 8},         // 3.5, 0, 0.035
                                                Sample{30000, -620, -100},     // 252, -1.925, -0.91
                                                Sample{-32768, 32767, 1000}},  // -297.22, 290.21, 8.715
                                               3500)});

    EXPECT_EQ(result.out, BANNER +
                              "bet0=10.500000 rad/s\r\n"
                              "bet1=-3.500000 rad/s\r\n"
                              "bet2=0.035000 rad/s\r\n" +
                              RULE + report("0.030000", "0.000000", "0.000000") +
                              report("2.520000", "-0.010000", "0.000000") +
                              report("-2.970000", "2.900000", "0.080000"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.signal, SIGTERM) << "ended by end_ms inside the third report's pause";
    ASSERT_FALSE(result.trace.empty());
    EXPECT_EQ(result.trace.back()["ev"], "end");
}

TEST(GyroRate, SetsTheBusUpInOrderBeforeConfiguringTheChip)
{
    auto result = run(program("gyro_rate"), {.scenario = R"({"clock": "virtual", "end_ms": 5})"});
    std::vector<nlohmann::json> head(result.trace.begin(), result.trace.begin() + 11);
    for (auto& event : head)
        event.erase("t_us");
    std::vector<nlohmann::json> expected = {
        {{"ev", "bcm2835_init"}, {"ok", true}},
        {{"ev", "spi_begin"}, {"ok", true}},
        {{"ev", "spi_bit_order"}, {"value", 1}},
        {{"ev", "spi_mode"}, {"value", 3}},
        {{"ev", "spi_divider"}, {"value", 256}},
        // As an output GPIO 8 drives its latch, 0 until the write: an empty frame.
        {{"ev", "fsel"}, {"pin", 8}, {"mode", 1}},
        {{"ev", "write"}, {"lib", "bcm"}, {"pin", 8}, {"level", 1}},
        {{"ev", "spi_txn"}, {"tx", nlohmann::json::array()}, {"rx", nlohmann::json::array()}},
        {{"ev", "write"}, {"lib", "bcm"}, {"pin", 8}, {"level", 0}},
        {{"ev", "write"}, {"lib", "bcm"}, {"pin", 8}, {"level", 1}},
        {{"ev", "spi_txn"},
         {"tx", {0x60, 0xCF, 0x01, 0x08, 0x00, 0x02}},
         {"rx", {255, 255, 255, 255, 255, 255}}},
    };
    EXPECT_EQ(head, expected);
}

// Output bursts between one pause and the next, and the pauses themselves.
TEST(GyroRate, PausesTenMillisecondsPerCalibrationReadingAndOneSecondPerReport)
{
    auto result = run(program("gyro_rate"), {.scenario = R"({"clock": "virtual", "end_ms": 3500})"});
    std::vector<int> readings_before_pause;
    std::vector<unsigned> pauses;
    int readings = 0;
    for (const auto& event : result.trace) {
        if (event["ev"] == "spi_txn" && !event["tx"].empty() && event["tx"][0] == 0xE8)
            readings++;
        if (event["ev"] == "delay_ms") {
            pauses.push_back(event["value"]);
            readings_before_pause.push_back(readings);
            readings = 0;
        }
    }
    std::vector<unsigned> expected_pauses(100, 10);
    expected_pauses.insert(expected_pauses.end(), {1000, 1000, 1000});
    std::vector<int> expected_readings(100, 1);
    expected_readings.insert(expected_readings.end(), {10, 100, 100});
    EXPECT_EQ(pauses, expected_pauses);
    EXPECT_EQ(readings_before_pause, expected_readings);
    EXPECT_TRUE(result.events("delay_us").empty());
}

TEST(GyroRate, WithoutAChipStillCalibratesAndReportsWhatTheDataLineReads)
{
    const struct {
        int miso;
        const char* bias;
    } cases[] = {{255, "-0.070000"}, {0, "0.000000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.miso);
        nlohmann::json scenario = {
            {"clock", "virtual"}, {"end_ms", 1500}, {"gyro", {{"present", false}, {"miso", c.miso}}}};
        auto result = run(program("gyro_rate"), {.scenario = scenario.dump()});
        std::string bias = c.bias;
        EXPECT_EQ(result.out, BANNER + "bet0=" + bias + " rad/s\r\nbet1=" + bias + " rad/s\r\nbet2=" + bias +
                                  " rad/s\r\n" + RULE + report("0.000000", "0.000000", "0.000000"));
    }
}

TEST(GyroRate, FailedLibraryInitEndsWithStatusOneAndTheLibrarysReasonOnly)
{
    auto result =
        run(program("gyro_rate"), {.scenario = R"({"clock": "virtual", "bcm2835": {"init": "fail"}})"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "bcm2835_init: Unable to open /dev/mem: Permission denied (simulated board)\n");
    ASSERT_EQ(result.trace.size(), 1u) << "nothing is set up after the failure";
    EXPECT_EQ(result.trace[0]["ev"], "bcm2835_init");
}

const std::string SPI_REFUSED =
    "Unable to set up SPI0 (with the bcm2835 library this needs root: run it with sudo)\n";

TEST(GyroRate, RefusedSpiEndsWithStatusOneBeforeAnyBusOrPinCall)
{
    auto result =
        run(program("gyro_rate"), {.scenario = R"({"clock": "virtual", "bcm2835": {"spi_begin": "fail"}})"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, SPI_REFUSED);
    ASSERT_FALSE(result.trace.empty());
    EXPECT_EQ(result.trace.back(),
              (nlohmann::json{{"t_us", result.trace.back()["t_us"]}, {"ev", "spi_begin"}, {"ok", false}}))
        << "no call after the refused begin";
}

}  // namespace
