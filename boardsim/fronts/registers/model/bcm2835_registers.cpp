// SPDX-License-Identifier: GPL-3.0-or-later
#include "bcm2835_registers.h"

#include <bcm2835.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "board/bcm2835_calls.h"
#include "board/wiring.h"

namespace boardsim::registers {
namespace {

constexpr uint32_t TIMER_BLOCK = 0x003000;
constexpr uint32_t GPIO_BLOCK = 0x200000;
constexpr uint32_t SPI0_BLOCK = 0x204000;
constexpr uint32_t BLOCK_BYTES = 0x1000;

struct Block {
    uint32_t offset;
    const char* name;
};
// Every block the library maps, so a fault names the one a program reached.
constexpr Block BLOCKS[] = {
    {TIMER_BLOCK, "system timer"},
    {0x100000, "pads"},
    {0x101000, "clock manager"},
    {GPIO_BLOCK, "GPIO"},
    {SPI0_BLOCK, "SPI0"},
    {0x205000, "BSC0"},
    {0x20C000, "PWM"},
    {0x215000, "AUX"},
    {0x600000, "SMI"},
    {0x804000, "BSC1"},
};

const char* block_name(uint32_t offset)
{
    for (const Block& b : BLOCKS)
        if (offset - b.offset < BLOCK_BYTES)
            return b.name;
    return nullptr;
}

// The registers' names as the datasheet gives them, by offset in their block.
const char* register_name(uint32_t block, uint32_t reg)
{
    static constexpr const char* GPIO[] = {
        "GPFSEL0", "GPFSEL1", "GPFSEL2", "GPFSEL3", "GPFSEL4", "GPFSEL5", nullptr,     "GPSET0",
        "GPSET1",  nullptr,   "GPCLR0",  "GPCLR1",  nullptr,   "GPLEV0",  "GPLEV1",    nullptr,
        "GPEDS0",  "GPEDS1",  nullptr,   "GPREN0",  "GPREN1",  nullptr,   "GPFEN0",    "GPFEN1",
        nullptr,   "GPHEN0",  "GPHEN1",  nullptr,   "GPLEN0",  "GPLEN1",  nullptr,     "GPAREN0",
        "GPAREN1", nullptr,   "GPAFEN0", "GPAFEN1", nullptr,   "GPPUD",   "GPPUDCLK0", "GPPUDCLK1"};
    static constexpr const char* SPI0[] = {"CS", "FIFO", "CLK", "DLEN", "LTOH", "DC"};
    static constexpr const char* TIMER[] = {"CS", "CLO", "CHI", "C0", "C1", "C2", "C3"};
    const auto named = [reg](const auto& names) -> const char* {
        return reg / 4 < std::size(names) ? names[reg / 4] : nullptr;
    };
    switch (block) {
    case GPIO_BLOCK:
        return named(GPIO);
    case SPI0_BLOCK:
        return named(SPI0);
    case TIMER_BLOCK:
        return named(TIMER);
    default:
        return nullptr;
    }
}

std::string hex(uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*x", digits, value);
    return text;
}

// "GPIO register GPREN0 (offset 0x04c) is not modelled: write of 0x00800000"
[[noreturn]] void not_modelled(uint32_t offset, std::optional<uint32_t> written)
{
    const uint32_t block = offset & ~(BLOCK_BYTES - 1), reg = offset & (BLOCK_BYTES - 1);
    const char* block_text = block_name(offset);
    const char* reg_text = block_text ? register_name(block, reg) : nullptr;
    std::string where = block_text ? std::string(block_text) + " register " +
                                         (reg_text ? std::string(reg_text) + " (offset " + hex(reg, 3) + ")"
                                                   : "at offset " + hex(reg, 3))
                                   : "peripheral offset " + hex(offset, 6) + ", in no block,";
    throw RegisterFault(where + " is not modelled: " + (written ? "write of " + hex(*written, 8) : "read"));
}

// GPIO registers
constexpr uint32_t GPFSEL0 = 0x00, GPFSEL5 = 0x14, GPSET0 = 0x1C, GPSET1 = 0x20, GPCLR0 = 0x28, GPCLR1 = 0x2C,
                   GPLEV0 = 0x34, GPLEV1 = 0x38, GPPUD = 0x94, GPPUDCLK0 = 0x98, GPPUDCLK1 = 0x9C;
constexpr unsigned PINS_PER_FSEL = 10;

// SPI0 registers and the CS register's fields
constexpr uint32_t SPI_CS = 0x00, SPI_FIFO = 0x04, SPI_CLK = 0x08;
constexpr uint32_t CS_CHIP = 0x3, CS_CPHA = 1 << 2, CS_CPOL = 1 << 3, CS_CLEAR_TX = 1 << 4,
                   CS_CLEAR_RX = 1 << 5, CS_CSPOL = 1 << 6, CS_TA = 1 << 7, CS_REN = 1 << 12,
                   CS_DONE = 1 << 16, CS_RXD = 1 << 17, CS_TXD = 1 << 18, CS_RXR = 1 << 19, CS_RXF = 1 << 20,
                   CS_CSPOL0 = 1 << 21;
// What a write keeps: all but the status bits and the CLEAR action.
constexpr uint32_t CS_STATUS = CS_DONE | CS_RXD | CS_TXD | CS_RXR | CS_RXF;
constexpr uint32_t CS_WRITABLE = 0x03FFFFFF & ~CS_STATUS & ~(CS_CLEAR_TX | CS_CLEAR_RX);

// System timer registers
constexpr uint32_t ST_CLO = 0x04, ST_CHI = 0x08;

constexpr unsigned CE0 = board::wire(board::Part::GyroChipSelect).bcm_line;
// SPI0's data and clock lines, the last three it takes: MISO, MOSI, SCLK.
constexpr unsigned MISO = board::SPI0_LAST_LINE - 2, SCLK = board::SPI0_LAST_LINE;

// At reset: up for GPIO 0 to 8, down for the rest.
std::array<board::Bias, Bcm2835Registers::PINS> power_on_pulls()
{
    std::array<board::Bias, Bcm2835Registers::PINS> pulls{};
    for (unsigned pin = 0; pin < pulls.size(); pin++)
        pulls[pin] = pin <= 8 ? board::Bias::PullUp : board::Bias::PullDown;
    return pulls;
}

}  // namespace

Bcm2835Registers::Bcm2835Registers(Simulation& sim)
    : sim_(sim), pull_(power_on_pulls()), spi_cs_(CS_REN), chip_select_level_(pin_level(CE0)),
      wave_(declare_spi_signals(sim.waveform(), chip_select_level_))
{
    last_read_.fill(-1);
}

uint32_t Bcm2835Registers::read(uint32_t offset, unsigned /*thread*/)
{
    const uint32_t block = offset & ~(BLOCK_BYTES - 1), reg = offset & (BLOCK_BYTES - 1);
    switch (block) {
    case GPIO_BLOCK:
        return read_gpio(reg);
    case SPI0_BLOCK:
        return read_spi(reg);
    case TIMER_BLOCK:
        return read_timer(reg);
    default:
        not_modelled(offset, std::nullopt);
    }
}

void Bcm2835Registers::write(uint32_t offset, uint32_t value, unsigned /*thread*/)
{
    const uint32_t block = offset & ~(BLOCK_BYTES - 1), reg = offset & (BLOCK_BYTES - 1);
    switch (block) {
    case GPIO_BLOCK:
        return write_gpio(reg, value);
    case SPI0_BLOCK:
        return write_spi(reg, value);
    default:
        not_modelled(offset, value);
    }
}

// What is on the pin: an output drives its latch; GPIO 8 in ALT0 is SPI0's
// CE0 and GPIO 11 its clock; an input reads its pull, and a held key grounds it.
uint8_t Bcm2835Registers::pin_level(unsigned pin) const
{
    const uint8_t fsel = fsel_[pin];
    if (board::fsel_direction(fsel) == board::Direction::Output)
        return latch_[pin];
    if (fsel == BCM2835_GPIO_FSEL_ALT0 && pin == CE0) {
        const bool active = (spi_cs_ & CS_TA) && (spi_cs_ & CS_CHIP) == 0;
        const bool active_high = spi_cs_ & (CS_CSPOL | CS_CSPOL0);
        return active == active_high;
    }
    if (fsel == BCM2835_GPIO_FSEL_ALT0 && pin == SCLK)
        return (spi_cs_ & CS_CPOL) != 0;
    for (const board::Wire& w : board::WIRING)
        if (w.part == board::Part::Key && w.bcm_line == pin && sim_.key_held(w.index))
            return 0;
    return pull_[pin] == board::Bias::PullUp;
}

uint32_t Bcm2835Registers::levels(unsigned bank)
{
    uint32_t bits = 0;
    for (unsigned pin = bank * 32; pin < std::min(PINS, bank * 32 + 32); pin++)
        bits |= uint32_t{pin_level(pin)} << (pin % 32);
    // The board's own lines are traced when they read differently.
    for (const board::Wire& w : board::WIRING) {
        const unsigned pin = w.bcm_line;
        const int level = pin_level(pin);
        if (pin / 32 != bank || last_read_[pin] == level)
            continue;
        last_read_[pin] = level;
        if (sim_.tracing())
            sim_.emit("read", {{"pin", pin}, {"value", level}});
    }
    return bits;
}

uint32_t Bcm2835Registers::read_gpio(uint32_t reg)
{
    if (reg <= GPFSEL5) {
        uint32_t bits = 0;
        const unsigned first = reg / 4 * PINS_PER_FSEL;
        for (unsigned pin = first; pin < std::min(PINS, first + PINS_PER_FSEL); pin++)
            bits |= uint32_t{fsel_[pin]} << (3 * (pin - first));
        return bits;
    }
    if (reg == GPLEV0 || reg == GPLEV1)
        return levels(reg == GPLEV1);
    not_modelled(GPIO_BLOCK + reg, std::nullopt);
}

void Bcm2835Registers::set_latches(unsigned bank, uint32_t bits, uint8_t level)
{
    for (unsigned bit = 0; bit < 32; bit++) {
        const unsigned pin = bank * 32 + bit;
        if (!(bits >> bit & 1) || pin >= PINS)
            continue;
        if (sim_.tracing())
            sim_.emit("write", {{"lib", "bcm"}, {"pin", pin}, {"level", level}});
        latch_[pin] = level;
    }
    follow_chip_select();
}

void Bcm2835Registers::write_gpio(uint32_t reg, uint32_t value)
{
    if (reg <= GPFSEL5) {
        const unsigned first = reg / 4 * PINS_PER_FSEL;
        for (unsigned pin = first; pin < std::min(PINS, first + PINS_PER_FSEL); pin++) {
            const uint8_t mode = value >> (3 * (pin - first)) & 7;
            if (mode == fsel_[pin])
                continue;
            fsel_[pin] = mode;
            if (sim_.tracing())
                sim_.emit("fsel", {{"pin", pin}, {"mode", mode}});
        }
        follow_chip_select();
        return;
    }
    switch (reg) {
    case GPSET0:
    case GPSET1:
        return set_latches(reg == GPSET1, value, 1);
    case GPCLR0:
    case GPCLR1:
        return set_latches(reg == GPCLR1, value, 0);
    case GPPUD:
        pud_ = value & 3;
        return;
    case GPPUDCLK0:
    case GPPUDCLK1:
        // A clocked pin takes the control's pull and keeps it once the clock is gone.
        for (unsigned bit = 0; bit < 32; bit++) {
            const unsigned pin = (reg == GPPUDCLK1) * 32 + bit;
            if (value >> bit & 1 && pin < PINS)
                pull_[pin] = pud_ == BCM2835_GPIO_PUD_UP     ? board::Bias::PullUp
                             : pud_ == BCM2835_GPIO_PUD_DOWN ? board::Bias::PullDown
                                                             : board::Bias::Disabled;
        }
        return;
    default:
        not_modelled(GPIO_BLOCK + reg, value);
    }
}

// Chip select as the L3G4200D sees it: GPIO 8's level, whatever drives it.
// A frame is every low stretch, bytes or none.
void Bcm2835Registers::follow_chip_select()
{
    const uint8_t level = pin_level(CE0);
    if (level == chip_select_level_)
        return;
    chip_select_level_ = level;
    sim_.waveform().change(sim_.now_ns(), wave_.cs, level);
    sim_.gyro_chip_select(level);
    if (!level) {
        frame_fault_reported_ = false;
        frame_tx_.clear();
        frame_rx_.clear();
    } else if (sim_.tracing()) {
        sim_.emit("spi_txn", {{"tx", frame_tx_}, {"rx", frame_rx_}});
    }
}

bool Bcm2835Registers::spi_owns_bus() const
{
    for (unsigned pin = MISO; pin <= SCLK; pin++)
        if (fsel_[pin] != BCM2835_GPIO_FSEL_ALT0)
            return false;
    return true;
}

uint8_t Bcm2835Registers::spi_mode() const
{
    return static_cast<uint8_t>(((spi_cs_ & CS_CPOL) != 0 ? 2 : 0) | ((spi_cs_ & CS_CPHA) != 0 ? 1 : 0));
}

// One byte out of the TX FIFO, its answer into the RX FIFO; the bus is busy
// for eight clock periods.
void Bcm2835Registers::clock_byte(uint8_t tx)
{
    const bool owns = spi_owns_bus();
    const SpiByte byte = owns ? sim_.gyro().exchange(tx, {spi_mode(), false}) : sim_.gyro().unclocked();
    if (byte.in_frame) {
        const char* why = owns ? byte.misuse : "GPIO 9 to 11 are not all ALT0: SPI0 does not own the bus";
        if (why && !frame_fault_reported_ && sim_.tracing())
            sim_.emit("bus_misuse", {{"why", why}});
        frame_fault_reported_ = frame_fault_reported_ || why;
        frame_tx_.push_back(tx);
        frame_rx_.push_back(byte.miso);
    } else if (sim_.tracing()) {
        sim_.emit("spi_stray", {{"tx", {tx}}, {"rx", {byte.miso}}});
    }
    rx_fifo_.push_back(byte.miso);
    const uint64_t period_ns =
        1'000'000'000ULL * board::spi_divisor(static_cast<uint16_t>(spi_clk_)) / BCM2835_CORE_CLK_HZ;
    if (owns)
        draw_spi_byte(sim_.waveform(), wave_, sim_.now_ns(), 8 * period_ns, {spi_mode(), false}, tx,
                      byte.miso);
    sim_.spend(8 * period_ns);
}

// While a transfer is active the controller shifts whatever the TX FIFO holds,
// as far as the RX FIFO has room.
void Bcm2835Registers::clock_fifo()
{
    while ((spi_cs_ & CS_TA) && !tx_fifo_.empty() && rx_fifo_.size() < FIFO_BYTES) {
        const uint8_t tx = tx_fifo_.front();
        tx_fifo_.pop_front();
        clock_byte(tx);
    }
}

uint32_t Bcm2835Registers::read_spi(uint32_t reg)
{
    switch (reg) {
    case SPI_CS: {
        uint32_t status = tx_fifo_.size() < FIFO_BYTES ? CS_TXD : 0;
        if ((spi_cs_ & CS_TA) && tx_fifo_.empty())
            status |= CS_DONE;
        if (!rx_fifo_.empty())
            status |= CS_RXD;
        if ((spi_cs_ & CS_TA) && rx_fifo_.size() >= FIFO_BYTES * 3 / 4)
            status |= CS_RXR;
        if (rx_fifo_.size() == FIFO_BYTES)
            status |= CS_RXF;
        return spi_cs_ | status;
    }
    case SPI_FIFO: {
        if (rx_fifo_.empty())
            return 0;
        const uint8_t rx = rx_fifo_.front();
        rx_fifo_.pop_front();
        clock_fifo();
        return rx;
    }
    case SPI_CLK:
        return spi_clk_;
    default:
        not_modelled(SPI0_BLOCK + reg, std::nullopt);
    }
}

void Bcm2835Registers::write_spi(uint32_t reg, uint32_t value)
{
    switch (reg) {
    case SPI_CS:
        if (value & CS_CLEAR_TX)
            tx_fifo_.clear();
        if (value & CS_CLEAR_RX)
            rx_fifo_.clear();
        spi_cs_ = value & CS_WRITABLE;
        if (fsel_[SCLK] == BCM2835_GPIO_FSEL_ALT0)
            sim_.waveform().change(sim_.now_ns(), wave_.sclk, pin_level(SCLK));
        follow_chip_select();
        clock_fifo();
        return;
    case SPI_FIFO:
        if (tx_fifo_.size() < FIFO_BYTES)
            tx_fifo_.push_back(static_cast<uint8_t>(value));
        clock_fifo();
        return;
    case SPI_CLK:
        spi_clk_ = value & 0xFFFF;
        return;
    default:
        not_modelled(SPI0_BLOCK + reg, value);
    }
}

// The free-running microsecond counter, on the board's clock.
uint32_t Bcm2835Registers::read_timer(uint32_t reg) const
{
    const uint64_t now_us = sim_.now_ns() / posix::NS_PER_US;
    if (reg == ST_CLO)
        return static_cast<uint32_t>(now_us);
    if (reg == ST_CHI)
        return static_cast<uint32_t>(now_us >> 32);
    not_modelled(TIMER_BLOCK + reg, std::nullopt);
}

}  // namespace boardsim::registers
