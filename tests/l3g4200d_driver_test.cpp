// SPDX-License-Identifier: GPL-3.0-or-later
// The driver against the board's L3G4200D model, in process: the bytes each
// function puts on the wire, and the conversion of what comes back.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "L3G4200D.h"
#include "boardsim/session.h"
#include "gyro_bus.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Collects the bytes sent in every SPI transaction the board has logged so far, oldest first, one
// entry per transaction. The log is not cleared between calls, so a caller who wants the frames of
// one action must count the transactions beforehand and skip that many.
std::vector<Bytes> frames_sent(const boardsim::Session& board)
{
    std::vector<Bytes> frames;
    for (const auto& txn : board.events("spi_txn"))
        frames.push_back(txn["tx"].get<Bytes>());
    return frames;
}

// The board is a member, so it exists before SetUp brings the bus up on it. GoogleTest builds a
// new fixture for each test, so pokes and logged events do not carry over from one test to the
// next.
class DriverTest : public ::testing::Test {
protected:
    void SetUp() override { bring_up_gyro_bus(); }
    boardsim::Session board;
};

// The expected command byte is the register address with 0x80 added for a read and 0x40 for a
// multi-byte transfer: 0x28 becomes 0xE8 for a burst read, 0x20 becomes 0x60 for a burst write. An
// address that already has the read bit must give the same frame.
TEST_F(DriverTest, EachBusFunctionSendsItsCommandAndDataInOneFrame)
{
    const uint8_t config[] = {0xCF, 0x01, 0x08, 0x00, 0x02};
    uint8_t buf[6];
    struct Case {
        const char* name;
        std::function<void()> call;
        std::vector<Bytes> frames;
    };
    const Case cases[] = {
        {"read_buffer bare address", [] { read_buffer(0x23); }, {{0xA3, 0xFF}}},
        {"read_buffer with read bit", [] { read_buffer(0xA3); }, {{0xA3, 0xFF}}},
        {"read_buffer8 bare address",
         [&] { read_buffer8(0x28, buf, 6); },
         {{0xE8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}},
        {"read_buffer8 with read bit",
         [&] { read_buffer8(0xA8, buf, 6); },
         {{0xE8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}},
        {"read_buffer8 count 0", [&] { read_buffer8(0x28, buf, 0); }, {{0xE8}}},
        {"write_buffer8", [&] { write_buffer8(0x20, config, 5); }, {{0x60, 0xCF, 0x01, 0x08, 0x00, 0x02}}},
        {"write_buffer8 count 0", [&] { write_buffer8(0x20, config, 0); }, {{0x60}}},
        {"Init_L3G4200D", [] { Init_L3G4200D(); }, {{0x60, 0xCF, 0x01, 0x08, 0x00, 0x02}}},
        {"READ_L3G4200D",
         [] {
             // The values are ignored here, as only the frames matter: one burst over the six
             // output bytes, then a separate read of register 0x23 for the scale.
             float x, y, z;
             READ_L3G4200D(&x, &y, &z);
         },
         {{0xE8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0xA3, 0xFF}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases run on one board and its log keeps growing, so only the frames after this
        // count belong to the call.
        size_t before = board.events("spi_txn").size();
        c.call();
        auto frames = frames_sent(board);
        EXPECT_EQ(std::vector<Bytes>(frames.begin() + static_cast<long>(before), frames.end()), c.frames);
    }
    // These checks cover the whole life of the board, bus bring-up included.
    EXPECT_TRUE(board.events("spi_stray").empty());
    EXPECT_TRUE(board.events("bus_misuse").empty());
    EXPECT_EQ(board.events("write").back()["level"], 1) << "chip select is left high";
}

// The registers are read by peeking into the model, so an error in the driver's own read path
// cannot hide one in its writes.
TEST_F(DriverTest, InitWritesTheFiveControlRegisters)
{
    Init_L3G4200D();
    const uint8_t expected[] = {0xCF, 0x01, 0x08, 0x00, 0x02};
    for (uint8_t n = 0; n < 5; n++)
        EXPECT_EQ(board.gyro().peek(CTRL_REG1 + n), expected[n]) << "CTRL_REG" << n + 1;
}

TEST_F(DriverTest, BurstReadStoresBytesInOrderAndCountZeroStoresNothing)
{
    board.gyro().poke(CTRL_REG2, 0x11);
    board.gyro().poke(CTRL_REG3, 0x22);
    // The 0xAA filler shows which bytes were left alone: all three after a count of 0, the last
    // one after a count of 2.
    uint8_t buf[3] = {0xAA, 0xAA, 0xAA};
    read_buffer8(CTRL_REG2, buf, 0);
    EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{0xAA, 0xAA, 0xAA}));
    read_buffer8(CTRL_REG2, buf, 2);
    EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{0x11, 0x22, 0xAA}));
    EXPECT_EQ(read_buffer(WHO_AM_I), 0xD3);
}

struct Reading {
    float x, y, z;
};

Reading read_rates()
{
    Reading r{};
    READ_L3G4200D(&r.x, &r.y, &r.z);
    return r;
}

// The scale is changed behind the driver's back between reads. The last row returns to 0x00, which
// would fail if the driver kept an earlier scale.
TEST_F(DriverTest, SensitivityFollowsTheFullScaleReadBackOnEveryRead)
{
    Init_L3G4200D();
    board.gyro().set_sample({1000, -1000, 2});
    const struct {
        uint8_t ctrl_reg4;
        // The rate expected for 1000 counts, which is also the sensitivity in thousandths of a
        // degree per second per count.
        float x;
    } cases[] = {{0x00, 8.75f}, {0x10, 17.5f}, {0x20, 70.0f}, {0x30, 70.0f}, {0x00, 8.75f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ctrl_reg4);
        board.gyro().poke(CTRL_REG4, c.ctrl_reg4);
        Reading r = read_rates();
        EXPECT_EQ(r.x, c.x);
        EXPECT_EQ(r.y, -c.x);
        // Floats are compared exactly, so the sensitivity is worked out first and then multiplied
        // by the 2 counts.
        EXPECT_EQ(r.z, 2.0f * (c.x / 1000.0f));
    }
}

// 0x1234 is 4660 counts, times 0.00875 gives 40.775; with its bytes swapped it would be 13330
// counts. 0xFF00 is -256 counts and gives -2.24. The extremes follow at each scale setting.
TEST_F(DriverTest, ConvertsSignedLowByteFirstSamplesToDegreesPerSecond)
{
    Init_L3G4200D();
    const struct {
        int16_t counts;
        uint8_t ctrl_reg4;
        float dps;
    } cases[] = {
        {0x1234, 0x00, 40.775002f}, {static_cast<int16_t>(0xFF00), 0x00, -2.24f},
        {0x7FFF, 0x00, 286.71124f}, {-0x8000, 0x00, -286.72f},
        {0x7FFF, 0x10, 573.42249f}, {-0x8000, 0x10, -573.44f},
        {0x7FFF, 0x20, 2293.6899f}, {-0x8000, 0x20, -2293.76f},
        {0x7FFF, 0x30, 2293.6899f}, {-0x8000, 0x30, -2293.76f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.counts << " at CTRL_REG4 " << int{c.ctrl_reg4});
        board.gyro().poke(CTRL_REG4, c.ctrl_reg4);
        board.gyro().set_sample({c.counts, c.counts, c.counts});
        Reading r = read_rates();
        EXPECT_EQ(r.x, c.dps);
        EXPECT_EQ(r.y, c.dps);
        EXPECT_EQ(r.z, c.dps);
    }
}

TEST_F(DriverTest, StoresXThenYThenZ)
{
    Init_L3G4200D();
    board.gyro().set_sample({800, 1600, -2400});
    Reading r = read_rates();
    EXPECT_EQ(r.x, 7.0f);
    EXPECT_EQ(r.y, 14.0f);
    EXPECT_EQ(r.z, -21.0f);
}

// The chip must be made absent before the board is built, so this test does without the fixture.
// With 0xFF on the line each axis reads as -1 count and the scale bits as the widest range, hence
// -0.07.
TEST(DriverOnSilentBus, ConvertsWhateverTheDataLineDelivers)
{
    const struct {
        uint8_t miso;
        float dps;
    } cases[] = {{0xFF, -0.07f}, {0x00, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.miso});
        boardsim::Scenario scenario = boardsim::virtual_scenario();
        scenario.gyro.present = false;
        scenario.gyro.miso = c.miso;
        boardsim::Session board(scenario);
        bring_up_gyro_bus();
        Init_L3G4200D();
        Reading r = read_rates();
        EXPECT_EQ(r.x, c.dps);
        EXPECT_EQ(r.y, c.dps);
        EXPECT_EQ(r.z, c.dps);
    }
}

}  // namespace
