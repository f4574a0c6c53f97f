// SPDX-License-Identifier: GPL-3.0-or-later
// The register model alone, as the tracer drives it: words written and read
// at offsets from the peripheral base, against the levels on the board's
// lines, the trace the board writes and the line that names a register the
// model does not have. The datasheet's offsets and bits are spelt out here,
// not taken from the model: this is its oracle.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bcm2835_registers.h"
#include "boardsim/scenario.h"
#include "program_runner.h"
#include "simulation.h"

namespace {

using boardsim::Event;
using boardsim::Simulation;
using boardsim::registers::Bcm2835Registers;
using boardsim::registers::Naming;
using boardsim::registers::RegisterFault;

constexpr uint32_t GPIO = 0x200000, SPI0 = 0x204000, SYSTEM_TIMER = 0x003000, ARM_TIMER = 0x00B000,
                   PWM = 0x20C000, CLOCK = 0x101000, PADS = 0x100000;
constexpr uint32_t GPFSEL0 = GPIO + 0x00, GPFSEL1 = GPIO + 0x04, GPFSEL2 = GPIO + 0x08, GPSET0 = GPIO + 0x1C,
                   GPCLR0 = GPIO + 0x28, GPLEV0 = GPIO + 0x34, GPLEV1 = GPIO + 0x38, GPPUD = GPIO + 0x94,
                   GPPUDCLK0 = GPIO + 0x98;
constexpr uint32_t SPI_CS = SPI0 + 0x00, SPI_FIFO = SPI0 + 0x04, SPI_CLK = SPI0 + 0x08;
constexpr uint32_t CS_CPHA = 1 << 2, CS_CPOL = 1 << 3, CS_CLEAR = 3 << 4, CS_TA = 1 << 7, CS_REN = 1 << 12,
                   CS_DONE = 1 << 16, CS_RXD = 1 << 17, CS_TXD = 1 << 18;
constexpr uint32_t ST_CLO = SYSTEM_TIMER + 0x04, ST_CHI = SYSTEM_TIMER + 0x08;
constexpr uint32_t ARM_CONTROL = ARM_TIMER + 0x408, ARM_PRE_DIVIDER = ARM_TIMER + 0x41C;
constexpr uint32_t OUTPUT = 1, ALT0 = 4, PUD_UP = 2;

// One access by the program's thread-th thread: a write of value, or a
// read that must give value (nullopt: any).
struct Access {
    bool write;
    uint32_t offset;
    std::optional<uint32_t> value;
    unsigned thread = 0;
};
Access put(uint32_t offset, uint32_t value, unsigned thread = 0) { return {true, offset, value, thread}; }
Access get(uint32_t offset, std::optional<uint32_t> expect = std::nullopt) { return {false, offset, expect}; }

// A board on the virtual clock with the scenario's extra fields, and the
// model over it, kept on the board as the tracer keeps it.
struct Board {
    explicit Board(const std::string& fields = "", Naming naming = Naming::Bcm2835,
                   boardsim::Waveform waveform = boardsim::Waveform())
        : sim(boardsim::parse_scenario(R"({"clock": "virtual")" + (fields.empty() ? "" : ", " + fields) +
                                       "}"),
              boardsim::Trace::in_memory(), std::move(waveform)),
          model(sim.front<Bcm2835Registers>())
    {
        model.name_lines(naming);
    }

    void perform(const std::vector<Access>& accesses)
    {
        for (const Access& a : accesses) {
            SCOPED_TRACE(testing::Message() << (a.write ? "write of " : "read of ") << std::hex << a.offset);
            sim.call();
            if (a.write) {
                model.write(a.offset, *a.value, a.thread);
            } else {
                const uint32_t got = model.read(a.offset, a.thread);
                if (a.value) {
                    EXPECT_EQ(got, *a.value);
                }
            }
        }
    }

    // The trace so far, without its times.
    nlohmann::ordered_json events()
    {
        nlohmann::ordered_json all = nlohmann::ordered_json::array();
        for (Event e : sim.trace().events()) {
            e.erase("t_us");
            all.push_back(e);
        }
        return all;
    }

    Simulation sim;
    Bcm2835Registers& model;
};

TEST(RegisterModelAlone, AccessesGiveTheLevelsAndTheTraceOfTheChip)
{
    const struct {
        const char* what;
        std::string scenario;
        std::vector<Access> accesses;
        const char* events;
        Naming naming = Naming::Bcm2835;
    } cases[] = {
        {"at reset GPIO 0 to 8 are pulled up, the rest down; the board's lines are traced once",
         "",
         {get(GPLEV0, 0x000001FF), get(GPLEV0, 0x000001FF), get(GPLEV1, 0)},
         R"([{"ev":"read","pin":17,"value":0},{"ev":"read","pin":18,"value":0},{"ev":"read","pin":27,"value":0},
             {"ev":"read","pin":22,"value":0},{"ev":"read","pin":23,"value":0},{"ev":"read","pin":24,"value":0},
             {"ev":"read","pin":25,"value":0},{"ev":"read","pin":4,"value":1},{"ev":"read","pin":8,"value":1},
             {"ev":"read","pin":26,"value":0}])"},
        {"an output drives its latch, set and cleared bit by bit, and reads back",
         "",
         {put(GPFSEL1, OUTPUT << 21), get(GPFSEL1, OUTPUT << 21), put(GPSET0, 1 << 17 | 1 << 30),
          get(GPLEV0, 0x000201FF), put(GPCLR0, 1 << 17)},
         R"([{"ev":"fsel","pin":17,"mode":1},
             {"ev":"write","lib":"bcm","pin":17,"level":1,"thread":0},{"ev":"write","lib":"bcm","pin":30,"level":1,"thread":0},
             {"ev":"read","pin":17,"value":1},{"ev":"read","pin":18,"value":0},{"ev":"read","pin":27,"value":0},
             {"ev":"read","pin":22,"value":0},{"ev":"read","pin":23,"value":0},{"ev":"read","pin":24,"value":0},
             {"ev":"read","pin":25,"value":0},{"ev":"read","pin":4,"value":1},{"ev":"read","pin":8,"value":1},
             {"ev":"read","pin":26,"value":0},
             {"ev":"write","lib":"bcm","pin":17,"level":0,"thread":0}])"},
        {"a latch written before its pin is an output shows once it becomes one",
         "",
         {put(GPSET0, 1 << 18), get(GPLEV0, 0x000001FF), put(GPFSEL1, OUTPUT << 24), get(GPLEV0, 0x000401FF)},
         nullptr},
        {"a pull clocked through GPPUD and GPPUDCLK0 stays once the clock is gone; a held key grounds it",
         R"("keys": [{"key": 1, "down_ms": 0, "up_ms": 1000}])",
         {put(GPPUD, PUD_UP), put(GPPUDCLK0, 1 << 23 | 1 << 24), put(GPPUD, 0), put(GPPUDCLK0, 0),
          get(GPLEV0, 0x008001FF)},
         nullptr},
        {"chip select 0 in ALT0 frames a WHO_AM_I read in mode 3 through the FIFO",
         "",
         {put(GPFSEL0, ALT0 << 24 | ALT0 << 27), put(GPFSEL1, ALT0 << 0 | ALT0 << 3), put(SPI_CLK, 256),
          get(SPI_CLK, 256), put(SPI_CS, CS_CPOL | CS_CPHA | CS_CLEAR),
          get(SPI_CS, CS_CPOL | CS_CPHA | CS_TXD), put(SPI_CS, CS_CPOL | CS_CPHA | CS_TA),
          put(SPI_FIFO, 0x8F), put(SPI_FIFO, 0x00),
          get(SPI_CS, CS_CPOL | CS_CPHA | CS_TA | CS_DONE | CS_RXD | CS_TXD), get(SPI_FIFO, 0xFF),
          get(SPI_FIFO, 0xD3), get(SPI_FIFO, 0), put(SPI_CS, CS_CPOL | CS_CPHA)},
         R"([{"ev":"fsel","pin":8,"mode":4},{"ev":"fsel","pin":9,"mode":4},
             {"ev":"fsel","pin":10,"mode":4},{"ev":"fsel","pin":11,"mode":4},
             {"ev":"spi_txn","tx":[143,0],"rx":[255,211]}])"},
        {"a byte with chip select high is stray",
         "",
         {put(GPFSEL0, ALT0 << 27), put(GPFSEL1, ALT0 << 0 | ALT0 << 3),
          put(GPFSEL0, ALT0 << 27 | OUTPUT << 24), put(GPSET0, 1 << 8),
          put(SPI_CS, CS_CPOL | CS_CPHA | CS_TA), put(SPI_FIFO, 0x0F)},
         R"([{"ev":"fsel","pin":9,"mode":4},{"ev":"fsel","pin":10,"mode":4},{"ev":"fsel","pin":11,"mode":4},
             {"ev":"fsel","pin":8,"mode":1},{"ev":"write","lib":"bcm","pin":8,"level":1,"thread":0},
             {"ev":"spi_txn","tx":[],"rx":[]},{"ev":"spi_stray","tx":[15],"rx":[255]}])"},
        {"the ARM timer's control and pre-divider keep what wiringPi 3.x writes, in their own bits",
         "",
         {get(ARM_CONTROL, 0x003E0020), get(ARM_PRE_DIVIDER, 0x7D), put(ARM_CONTROL, 0x280),
          put(ARM_PRE_DIVIDER, 0xF9), get(ARM_CONTROL, 0x280), get(ARM_PRE_DIVIDER, 0xF9),
          put(ARM_CONTROL, 0xFFFFFFFF), put(ARM_PRE_DIVIDER, 0xFFFFFFFF), get(ARM_CONTROL, 0x00FF03AE),
          get(ARM_PRE_DIVIDER, 0x3FF)},
         "[]"},
        {"a second thread's writes name it, and stay the bcm2835 library's",
         "",
         {put(GPSET0, 1 << 17, 1), put(GPCLR0, 1 << 17, 2)},
         R"([{"ev":"write","lib":"bcm","pin":17,"level":1,"thread":1},
             {"ev":"write","lib":"bcm","pin":17,"level":0,"thread":2}])"},
        {"a wiringPi program's lines are its pins, the software PWM's thread writes as pwm",
         "",
         {put(GPFSEL2, OUTPUT << 15), put(GPCLR0, 1 << 25), put(GPSET0, 1 << 25, 1),
          put(GPCLR0, 1 << 25 | 1 << 8, 1), put(GPFSEL0, OUTPUT << 24), get(GPLEV0)},
         R"([{"ev":"fsel","pin":6,"mode":1},
             {"ev":"write","lib":"wpi","pin":6,"level":0,"thread":0},
             {"ev":"write","lib":"pwm","pin":6,"level":1,"thread":1},
             {"ev":"write","lib":"pwm","gpio":8,"level":0,"thread":1},
             {"ev":"write","lib":"pwm","pin":6,"level":0,"thread":1},
             {"ev":"fsel","gpio":8,"mode":1},
             {"ev":"read","pin":0,"value":0},{"ev":"read","pin":1,"value":0},{"ev":"read","pin":2,"value":0},
             {"ev":"read","pin":3,"value":0},{"ev":"read","pin":4,"value":0},{"ev":"read","pin":5,"value":0},
             {"ev":"read","pin":6,"value":0},{"ev":"read","pin":7,"value":1},{"ev":"read","gpio":8,"value":0},
             {"ev":"read","gpio":26,"value":0}])",
         Naming::WiringPi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Board board(c.scenario, c.naming);
        board.perform(c.accesses);
        if (c.events) {
            EXPECT_EQ(board.events(), nlohmann::ordered_json::parse(c.events));
        }
    }
}

// The waveform's signals in order, and each change after the initial
// levels as "NAME@T_NS=LEVEL".
struct Vcd {
    std::vector<std::string> names;
    std::vector<std::string> changes;
};
Vcd read_vcd(const std::string& text)
{
    Vcd vcd;
    std::map<std::string, std::string> named;
    std::istringstream lines(text);
    std::string t_ns;
    bool dumping = false;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first, size, id, name;
        if (!(words >> first))
            continue;
        if (first == "$var" && words >> size >> size >> id >> name) {
            named[id] = name;
            vcd.names.push_back(name);
        } else if (first[0] == '#') {
            t_ns = first.substr(1);
            dumping = t_ns != "0" || dumping;
        } else if ((first[0] == '0' || first[0] == '1') && dumping) {
            vcd.changes.push_back(named[first.substr(1)] + "@" + t_ns + "=" + first[0]);
        } else if (first == "$end") {
            dumping = true;
        }
    }
    return vcd;
}

TEST(RegisterModelAlone, TheWaveformHoldsEveryWiredLineNamedByTheProgramsLibrary)
{
    const std::vector<Access> accesses = {
        put(GPFSEL1, OUTPUT << 21),  // LED 0 an output, its latch low
        put(GPPUD, PUD_UP),         put(GPPUDCLK0, 1 << 23), put(GPPUDCLK0, 0),  // key 0 pulled up
        put(GPSET0, 1 << 17),                                                    // LED 0 lit
    };
    const struct {
        Naming naming;
        std::vector<std::string> names;
        std::vector<std::string> changes;
    } cases[] = {
        {Naming::Bcm2835,
         {"GPIO8_CE0", "GPIO9_MISO", "GPIO10_MOSI", "GPIO11_SCLK", "GPIO17_LED0", "GPIO18_LED1",
          "GPIO27_LED2", "GPIO22_LED3", "GPIO23_KEY0", "GPIO24_KEY1", "GPIO25_KEY2_BUZZER", "GPIO4_KEY3",
          "GPIO26_ONE_WIRE"},
         {"GPIO23_KEY0@3000=1", "GPIO17_LED0@5000=1", "GPIO23_KEY0@2000000=0", "GPIO23_KEY0@3000000=1"}},
        {Naming::WiringPi,
         {"WPI0_LED0", "WPI1_LED1", "WPI2_LED2", "WPI3_LED3", "WPI4_KEY0", "WPI5_KEY1", "WPI6_KEY2_BUZZER",
          "WPI7_KEY3", "GPIO8_CE0", "GPIO9_MISO", "GPIO10_MOSI", "GPIO11_SCLK", "GPIO26_ONE_WIRE"},
         {"WPI4_KEY0@3000=1", "WPI0_LED0@5000=1", "WPI4_KEY0@2000000=0", "WPI4_KEY0@3000000=1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names.front());
        boardtest::TempDir dir;
        const std::string path = (dir.path() / "wave.vcd").string();
        {
            Board board(R"("keys": [{"key": 0, "down_ms": 2, "up_ms": 3}])", c.naming,
                        boardsim::Waveform::to_file(path));
            board.perform(accesses);
            board.sim.wait(4'000'000 - board.sim.now_ns());  // the key's press and release, with no access
        }
        const Vcd vcd = read_vcd(boardtest::read_file(path));
        EXPECT_EQ(vcd.names, c.names);
        EXPECT_EQ(vcd.changes, c.changes);
    }
}

// What a view of the board (the panel) is told: the parts in use at the
// first access, then each part's line as it changes or becomes an output.
TEST(RegisterModelAlone, WhoeverWatchesTheBoardIsShownEachPartsLine)
{
    struct Parts : boardsim::BoardObserver {
        void parts_in_use() override { seen.emplace_back("in use"); }
        void part_line(const board::Wire& wire, bool level, bool driven) override
        {
            seen.push_back(board::name(wire) + "=" + std::to_string(level) + (driven ? " driven" : ""));
        }
        std::vector<std::string> seen;
    } parts;
    Board board(R"("keys": [{"key": 0, "down_ms": 1, "up_ms": 2}])");
    board.sim.observe(parts);
    board.perform({put(GPFSEL1, OUTPUT << 21), put(GPSET0, 1 << 17), put(GPPUD, PUD_UP),
                   put(GPPUDCLK0, 1 << 25 | 1 << 23), put(GPPUDCLK0, 0)});
    board.sim.wait(3'000'000 - board.sim.now_ns());
    EXPECT_EQ(parts.seen, (std::vector<std::string>{
                              "in use", "LED0=0", "LED1=0", "LED2=0", "LED3=0", "KEY0=0", "KEY1=0", "KEY2=0",
                              "BUZZER=0", "KEY3=1", "GYRO_CS=1", "ONE_WIRE=0", "LED0=0 driven",
                              "LED0=1 driven", "KEY0=1", "KEY2=1", "BUZZER=1", "KEY0=0", "KEY0=1"}));
}

TEST(RegisterModelAlone, SystemTimerCountsTheBoardsMicroseconds)
{
    Board board;
    for (uint64_t us : {0ULL, 999ULL, 5'000'000'000ULL}) {
        SCOPED_TRACE(us);
        board.sim.spend(us * 1000 - std::min(us * 1000, board.sim.now_ns()));
        const uint64_t now_us = board.sim.now_ns() / 1000;
        EXPECT_EQ(board.model.read(ST_CLO, 0), static_cast<uint32_t>(now_us));
        EXPECT_EQ(board.model.read(ST_CHI, 0), static_cast<uint32_t>(now_us >> 32));
    }
    EXPECT_EQ(board.model.read(ST_CHI, 0), 1u) << "5e9 µs is past 2^32";
}

TEST(RegisterModelAlone, ARegisterItDoesNotHaveIsNamedByBlockRegisterOffsetAndAccess)
{
    const struct {
        Access access;
        const char* line;
    } cases[] = {
        {get(GPIO + 0x4C), "GPIO register GPREN0 (offset 0x04c) is not modelled: read"},
        {put(GPIO + 0x4C, 1 << 23),
         "GPIO register GPREN0 (offset 0x04c) is not modelled: write of 0x00800000"},
        {get(GPSET0), "GPIO register GPSET0 (offset 0x01c) is not modelled: read"},
        {get(GPPUD), "GPIO register GPPUD (offset 0x094) is not modelled: read"},
        {get(GPIO + 0x18), "GPIO register at offset 0x018 is not modelled: read"},
        {put(GPIO + 0xFFC, 0), "GPIO register at offset 0xffc is not modelled: write of 0x00000000"},
        {put(SPI0 + 0x0C, 2), "SPI0 register DLEN (offset 0x00c) is not modelled: write of 0x00000002"},
        {put(SYSTEM_TIMER + 0x10, 7),
         "system timer register C1 (offset 0x010) is not modelled: write of 0x00000007"},
        {put(ST_CLO, 0), "system timer register CLO (offset 0x004) is not modelled: write of 0x00000000"},
        {get(ARM_TIMER + 0x420), "ARM timer register FREE_RUNNING (offset 0x420) is not modelled: read"},
        {get(ARM_TIMER + 0x200), "ARM timer register at offset 0x200 is not modelled: read"},
        {put(PWM + 0x00, 0x81), "PWM register CTL (offset 0x000) is not modelled: write of 0x00000081"},
        {put(CLOCK + 0xA0, 0x5A000011),
         "clock manager register CM_PWMCTL (offset 0x0a0) is not modelled: write of 0x5a000011"},
        {put(CLOCK + 0x70, 0x5A000016),
         "clock manager register CM_GP0CTL (offset 0x070) is not modelled: write of 0x5a000016"},
        {put(PADS + 0x2C, 0x5A00001B),
         "pads register PADS_GPIO_0_27 (offset 0x02c) is not modelled: write of 0x5a00001b"},
        {get(0x205000), "BSC0 register at offset 0x000 is not modelled: read"},
        {get(0x804008), "BSC1 register at offset 0x008 is not modelled: read"},
        {get(0x400000), "peripheral offset 0x400000, in no block, is not modelled: read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Board board;
        try {
            board.perform({c.access});
            ADD_FAILURE() << "no fault";
        } catch (const RegisterFault& e) {
            EXPECT_STREQ(e.what(), c.line);
        }
        EXPECT_EQ(board.events(), nlohmann::ordered_json::array()) << "a refused access does nothing";
    }
}

// Each SoC's own registers: the BCM2711 sets pulls through GPPUPPDN0-3 (two
// bits a line, 01 up, 10 down, read back; reset: up for GPIO 0 to 8) and has
// nothing at GPPUD and GPPUDCLK, the others the reverse; SPI0 clocks a byte
// in 8 periods of its core clock divided by CLK.
TEST(RegisterModelAlone, EachSocHasItsOwnPullRegistersAndSpiClock)
{
    constexpr uint32_t GPPUPPDN0 = GPIO + 0xE4, GPPUPPDN1 = GPIO + 0xE8;
    constexpr uint32_t KEY0 = 23;
    const struct {
        const char* soc;
        bool direct_pulls;
        uint64_t byte_ns;  // at a divider of 256
    } socs[] = {
        {"bcm2835", false, 8ULL * 256 * 4},       // 250 MHz
        {"bcm2837", false, 8ULL * 256 * 10 / 4},  // 400 MHz
        {"bcm2711", true, 8ULL * 256 * 2},        // 500 MHz
    };
    for (const auto& soc : socs) {
        SCOPED_TRACE(soc.soc);
        Board board(std::string(R"("soc": ")") + soc.soc + "\"");
        const auto faults = [&](const Access& access, const std::string& line) {
            try {
                board.perform({access});
                ADD_FAILURE() << "no fault";
            } catch (const RegisterFault& e) {
                EXPECT_EQ(e.what(), line);
            }
        };
        if (soc.direct_pulls) {
            board.perform({get(GPPUPPDN0, 0xAAA95555)});
            EXPECT_EQ(board.model.read(GPLEV0, 0) >> KEY0 & 1, 0u) << "pulled down at reset";
            board.perform({put(GPPUPPDN1, 0x1u << 2 * (KEY0 - 16)), get(GPPUPPDN1, 0x1u << 2 * (KEY0 - 16))});
            EXPECT_EQ(board.model.read(GPLEV0, 0) >> KEY0 & 1, 1u) << "pulled up; its neighbours off";
            board.perform({put(GPPUPPDN1, 0x3u << 2 * (KEY0 - 16)), get(GPPUPPDN1, 0)});
            EXPECT_EQ(board.model.read(GPLEV0, 0) >> KEY0 & 1, 0u) << "the reserved value: no resistor";
            faults(put(GPPUD, PUD_UP), "GPIO register at offset 0x094 is not modelled: write of 0x00000002");
            faults(put(GPPUDCLK0, 1 << KEY0),
                   "GPIO register at offset 0x098 is not modelled: write of 0x00800000");
        } else {
            board.perform({put(GPPUD, PUD_UP), put(GPPUDCLK0, 1 << KEY0), put(GPPUDCLK0, 0)});
            EXPECT_EQ(board.model.read(GPLEV0, 0) >> KEY0 & 1, 1u);
            faults(get(GPPUPPDN0), "GPIO register at offset 0x0e4 is not modelled: read");
            faults(put(GPPUPPDN1, 0), "GPIO register at offset 0x0e8 is not modelled: write of 0x00000000");
        }
        board.model.write(SPI_CLK, 256, 0);
        board.model.write(SPI_CS, CS_TA, 0);
        const uint64_t before = board.sim.now_ns();
        board.model.write(SPI_FIFO, 0x8F, 0);
        EXPECT_EQ(board.sim.now_ns() - before, soc.byte_ns);
    }
}

}  // namespace
