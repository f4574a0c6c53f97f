// SPDX-License-Identifier: GPL-3.0-or-later
// The board's bcm2835 calls: a bus set up wrongly gets no answer from the
// L3G4200D, and the trace says why; a broken scenario stops the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "L3G4200D.h"
#include "boardsim/session.h"
#include "gyro_bus.h"
#include "program_runner.h"

namespace {

TEST(Bcm2835Board, WronglySetUpBusGetsNoAnswerAndTheTraceSaysWhy)
{
    const struct {
        const char* name;
        uint8_t bit_order, mode, cs_pin;
        const char* why;
    } cases[] = {
        {"SPI mode 0", BCM2835_SPI_BIT_ORDER_MSBFIRST, BCM2835_SPI_MODE0, RPI_GPIO_P1_24,
         "SPI mode is not 3"},
        {"LSB first", BCM2835_SPI_BIT_ORDER_LSBFIRST, BCM2835_SPI_MODE3, RPI_GPIO_P1_24, "LSB first"},
        {"chip select on GPIO 7", BCM2835_SPI_BIT_ORDER_MSBFIRST, BCM2835_SPI_MODE3, RPI_GPIO_P1_26,
         "GPIO 8 is not a plain output"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boardsim::Session board;
        bring_up_gyro_bus(c.bit_order, c.mode, c.cs_pin);
        board.gyro().set_sample({800, 800, 800});  // 7 dps, were the chip to answer
        Init_L3G4200D();
        float x = 0, y = 0, z = 0;
        READ_L3G4200D(&x, &y, &z);

        EXPECT_EQ(x, -0.07f) << "the data line floats high";
        EXPECT_EQ(board.gyro().peek(CTRL_REG1), 0x07) << "the configuration never reached the chip";
        auto misuse = board.events("bus_misuse");
        ASSERT_FALSE(misuse.empty());
        EXPECT_NE(misuse[0]["why"].get<std::string>().find(c.why), std::string::npos) << misuse[0]["why"];
    }
}

TEST(Bcm2835Board, BytesSentWithChipSelectHighAreStray)
{
    boardsim::Session board;
    bring_up_gyro_bus();
    bcm2835_spi_transfer(0xA3);
    auto stray = board.events("spi_stray");
    ASSERT_EQ(stray.size(), 1u);
    EXPECT_EQ(stray[0]["tx"], nlohmann::ordered_json({0xA3}));
    EXPECT_EQ(board.events("spi_txn").size(), 1u) << "only the set-up's empty frame";
}

// The latch holds the last write whatever the pin's function, 0 from
// power-on, and the pin drives it from the moment it becomes an output; as
// anything else GPIO 8 is high (pulled up, or CE0 idle in ALT0).
TEST(Bcm2835Board, ChipSelectDrivesItsLatchOnceAnOutput)
{
    using Step = void (*)();
    const struct {
        const char* name;
        std::vector<Step> steps;
        size_t frames;
    } cases[] = {
        {"output before any write", {[] { bcm2835_gpio_fsel(8, BCM2835_GPIO_FSEL_OUTP); }}, 0},
        {"output, then high",
         {[] { bcm2835_gpio_fsel(8, BCM2835_GPIO_FSEL_OUTP); }, [] { bcm2835_gpio_write(8, HIGH); }},
         1},
        {"high, then output",
         {[] { bcm2835_gpio_write(8, HIGH); }, [] { bcm2835_gpio_fsel(8, BCM2835_GPIO_FSEL_OUTP); }},
         0},
        {"low output, then input",
         {[] { bcm2835_gpio_fsel(8, BCM2835_GPIO_FSEL_OUTP); },
          [] { bcm2835_gpio_fsel(8, BCM2835_GPIO_FSEL_INPT); }},
         1},
        {"low output, then SPI0's CE0",
         {[] { bcm2835_gpio_fsel(8, BCM2835_GPIO_FSEL_OUTP); }, [] { bcm2835_spi_begin(); }},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boardsim::Session board;
        bcm2835_init();
        for (Step step : c.steps)
            step();
        const auto frames = board.events("spi_txn");
        ASSERT_EQ(frames.size(), c.frames);
        for (const auto& frame : frames)
            EXPECT_TRUE(frame["tx"].empty());
    }
}

TEST(Bcm2835Board, BrokenScenarioEndsTheProgramWithOneLineNamingFileAndFault)
{
    auto result = boardtest::run(boardtest::program("gyro_rate"), {.scenario = R"({"clok": "virtual"})"});
    EXPECT_EQ(result.err,
              "boardsim: " + (result.dir->path() / "scenario.json").string() + ": clok: unknown field\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
}

TEST(Bcm2835Board, UnreadableScenarioFileIsNamed)
{
    auto result = boardtest::run(boardtest::program("gyro_rate"),
                                 {.env = {"BOARDSIM_SCENARIO=/nonexistent/scenario.json"}});
    EXPECT_EQ(result.err, "boardsim: /nonexistent/scenario.json: cannot read: No such file or directory\n");
    EXPECT_EQ(result.status, 2);
}

TEST(Bcm2835Board, ScenarioThatCannotBeReadWholeIsRefusedWithTheReason)
{
    boardtest::TempDir dir;
    const struct {
        std::string path;
        std::string fault;
    } cases[] = {
        {dir.path().string(), "cannot read: Is a directory"},
        {"/proc/self/mem", "cannot read: Input/output error"},  // offset 0 is never mapped
        {"/dev/zero", "larger than 4 MiB, the most a scenario may be"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto result =
            boardtest::run(boardtest::program("gyro_rate"), {.env = {"BOARDSIM_SCENARIO=" + c.path}});
        EXPECT_EQ(result.err, "boardsim: " + c.path + ": " + c.fault + "\n");
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
    }
}

}  // namespace
