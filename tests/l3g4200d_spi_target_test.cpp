// SPDX-License-Identifier: GPL-3.0-or-later
// The L3G4200D's SPI front, as every bus meets it: the chip answers only in
// a chip-select frame clocked in mode 3, MSB first, and a falling edge starts
// a new command.
#include <gtest/gtest.h>

#include <vector>

#include "boardsim/l3g4200d_spi_target.h"

namespace {

using boardsim::L3G4200DSpiTarget;
using boardsim::SpiByte;
using boardsim::SpiClocking;

// The datasheet's bytes, not the model's names for them: this is the model's oracle.
constexpr uint8_t READ_WHO_AM_I = 0x8F;
constexpr uint8_t WHO_AM_I_VALUE = 0xD3;
constexpr SpiClocking CHIP_CLOCKING = {3, false};

// The bytes MISO carried for a WHO_AM_I read in one frame.
std::vector<uint8_t> who_am_i_frame(L3G4200DSpiTarget& chip, SpiClocking clocking)
{
    chip.chip_select(false);
    std::vector<uint8_t> miso = {chip.exchange(READ_WHO_AM_I, clocking).miso,
                                 chip.exchange(0xFF, clocking).miso};
    chip.chip_select(true);
    return miso;
}

TEST(L3G4200DSpiTarget, AnswersOnlyInModeThreeMostSignificantBitFirst)
{
    const struct {
        SpiClocking clocking;
        bool answers;
    } cases[] = {
        {{0, false}, false}, {{1, false}, false}, {{2, false}, false},
        {{3, false}, true},  {{3, true}, false},  {{0, true}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << int(c.clocking.mode) << ", LSB first " << c.clocking.lsb_first);
        boardsim::GyroScenario scenario;
        scenario.miso = 0x00;
        L3G4200DSpiTarget chip(scenario);
        const uint8_t second = c.answers ? WHO_AM_I_VALUE : 0x00;
        EXPECT_EQ(who_am_i_frame(chip, c.clocking), (std::vector<uint8_t>{0x00, second}));
        chip.chip_select(false);
        const SpiByte byte = chip.exchange(READ_WHO_AM_I, c.clocking);
        EXPECT_TRUE(byte.in_frame);
        EXPECT_EQ(byte.misuse == nullptr, c.answers) << (byte.misuse ? byte.misuse : "");
    }
}

TEST(L3G4200DSpiTarget, BytesOutsideAFrameAreStrayAndReachNoRegister)
{
    L3G4200DSpiTarget chip(boardsim::GyroScenario{});
    for (uint8_t mosi : {uint8_t{0x20}, uint8_t{0x00}}) {  // CTRL_REG1 := 0, were it a frame
        const SpiByte byte = chip.exchange(mosi, CHIP_CLOCKING);
        EXPECT_FALSE(byte.in_frame);
        EXPECT_EQ(byte.miso, 0xFF);
    }
    EXPECT_EQ(chip.model().peek(boardsim::L3G4200DModel::CTRL_REG1), 0x07);
    EXPECT_EQ(chip.frames(), 0u);
}

TEST(L3G4200DSpiTarget, FallingEdgeStartsANewCommandAndCountsAFrame)
{
    L3G4200DSpiTarget chip(boardsim::GyroScenario{});
    chip.chip_select(false);
    chip.exchange(0x20 | 0x40, CHIP_CLOCKING);  // a burst write from CTRL_REG1, cut short
    chip.chip_select(false);                    // still low: the same frame
    chip.exchange(0x0F, CHIP_CLOCKING);         // data for CTRL_REG1
    chip.chip_select(true);
    EXPECT_EQ(chip.model().peek(boardsim::L3G4200DModel::CTRL_REG1), 0x0F);
    EXPECT_EQ(who_am_i_frame(chip, CHIP_CLOCKING), (std::vector<uint8_t>{0xFF, WHO_AM_I_VALUE}))
        << "the new frame's first byte is a command again";
    EXPECT_EQ(chip.frames(), 2u);
}

TEST(L3G4200DSpiTarget, AbsentChipNeverDrivesMiso)
{
    boardsim::GyroScenario scenario;
    scenario.present = false;
    scenario.miso = 0x00;
    L3G4200DSpiTarget chip(scenario);
    EXPECT_EQ(who_am_i_frame(chip, CHIP_CLOCKING), (std::vector<uint8_t>{0x00, 0x00}));
}

TEST(L3G4200DSpiTarget, UnclockedByteFloatsAndKeepsTheFrame)
{
    L3G4200DSpiTarget chip(boardsim::GyroScenario{});
    chip.chip_select(false);
    const SpiByte byte = chip.unclocked();
    EXPECT_EQ(byte.miso, 0xFF);
    EXPECT_TRUE(byte.in_frame);
    EXPECT_EQ(chip.exchange(READ_WHO_AM_I, CHIP_CLOCKING).miso, 0xFF) << "still the frame's command byte";
    EXPECT_EQ(chip.exchange(0xFF, CHIP_CLOCKING).miso, WHO_AM_I_VALUE);
}

}  // namespace
