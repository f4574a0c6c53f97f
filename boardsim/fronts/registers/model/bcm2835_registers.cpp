// SPDX-License-Identifier: GPL-3.0-or-later
#include "bcm2835_registers.h"

#include <bcm2835.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>

#include "board/bcm2835_calls.h"
#include "board/wiring.h"
#include "line_signals.h"

namespace boardsim::registers {
namespace {

// GPIO (§6.1)
constexpr uint32_t GPFSEL0 = 0x00, GPFSEL1 = 0x04, GPFSEL2 = 0x08, GPFSEL3 = 0x0C, GPFSEL4 = 0x10,
                   GPFSEL5 = 0x14, GPSET0 = 0x1C, GPSET1 = 0x20, GPCLR0 = 0x28, GPCLR1 = 0x2C, GPLEV0 = 0x34,
                   GPLEV1 = 0x38, GPPUD = 0x94, GPPUDCLK0 = 0x98, GPPUDCLK1 = 0x9C;
constexpr unsigned PINS_PER_FSEL = 10;
// The BCM2711's pulls (BCM2711 ARM Peripherals §5.2, GPIO_PUP_PDN_CNTRL_REG0-3):
// two bits a line, 16 lines a register.
constexpr uint32_t GPPUPPDN0 = 0xE4, GPPUPPDN1 = 0xE8, GPPUPPDN2 = 0xEC, GPPUPPDN3 = 0xF0;
constexpr unsigned PINS_PER_PUPPDN = 16;
constexpr uint32_t PUPPDN_NONE = 0, PUPPDN_UP = 1, PUPPDN_DOWN = 2;

// SPI0 registers and the CS register's fields
constexpr uint32_t SPI_CS = 0x00, SPI_FIFO = 0x04, SPI_CLK = 0x08;
constexpr uint32_t CS_CHIP = 0x3, CS_CPHA = 1 << 2, CS_CPOL = 1 << 3, CS_CLEAR_TX = 1 << 4,
                   CS_CLEAR_RX = 1 << 5, CS_CSPOL = 1 << 6, CS_TA = 1 << 7, CS_REN = 1 << 12,
                   CS_DONE = 1 << 16, CS_RXD = 1 << 17, CS_TXD = 1 << 18, CS_RXR = 1 << 19, CS_RXF = 1 << 20,
                   CS_CSPOL0 = 1 << 21;
// What a write keeps: all but the status bits and the CLEAR action.
constexpr uint32_t CS_STATUS = CS_DONE | CS_RXD | CS_TXD | CS_RXR | CS_RXF;
constexpr uint32_t CS_WRITABLE = 0x03FFFFFF & ~CS_STATUS & ~(CS_CLEAR_TX | CS_CLEAR_RX);

// System timer (§12.1)
constexpr uint32_t ST_CS = 0x00, ST_CLO = 0x04, ST_CHI = 0x08;

// ARM timer (§14.2): what its control and pre-divider keep, and their reset values.
constexpr uint32_t ARM_TIMER_CONTROL = 0x408, ARM_TIMER_PRE_DIVIDER = 0x41C;
constexpr uint32_t ARM_TIMER_CONTROL_BITS = 0x00FF03AE, ARM_TIMER_CONTROL_RESET = 0x003E0020;
constexpr uint32_t ARM_TIMER_PRE_DIVIDER_BITS = 0x3FF, ARM_TIMER_PRE_DIVIDER_RESET = 0x7D;

constexpr unsigned CE0 = board::wire(board::Part::GyroChipSelect).bcm_line;
// SPI0's data and clock lines, the last three it takes: MISO, MOSI, SCLK.
constexpr unsigned MISO = board::SPI0_LAST_LINE - 2, SCLK = board::SPI0_LAST_LINE;

constexpr bool on_spi0(unsigned line)
{
    return line >= board::SPI0_FIRST_LINE && line <= board::SPI0_LAST_LINE;
}

// At reset: up for GPIO 0 to 8, down for the rest.
std::array<board::Bias, Bcm2835Registers::PINS> power_on_pulls()
{
    std::array<board::Bias, Bcm2835Registers::PINS> pulls{};
    for (unsigned pin = 0; pin < pulls.size(); pin++)
        pulls[pin] = pin <= 8 ? board::Bias::PullUp : board::Bias::PullDown;
    return pulls;
}

std::string hex(uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*x", digits, value);
    return text;
}

}  // namespace

// One entry a register the datasheet names, by its offset in the block:
// what a read and a write do, none where the model does not have it (the
// access then ends the run, naming the register); and, for a register only
// some of the SoCs have, the pull registers of those that do.
struct Register {
    uint32_t offset;
    const char* name;
    uint32_t (Bcm2835Registers::*read)(uint32_t reg) = nullptr;
    void (Bcm2835Registers::*write)(uint32_t reg, uint32_t value) = nullptr;
    std::optional<board::PullRegisters> only_with = std::nullopt;
};

struct Block {
    uint32_t offset;
    const char* name;
    std::span<const Register> registers;
};

struct RegisterMap {
    using R = Bcm2835Registers;

    // GPIO (§6.1; the BCM2711's §5.2, whose pull registers replace GPPUD and
    // GPPUDCLK: on it those offsets hold nothing). Not modelled: event
    // detection (GPEDS, GPREN, GPFEN, GPHEN, GPLEN, GPAREN, GPAFEN), reading
    // back GPPUD, the reserved pull value 3 (read back as no resistor), and
    // the alternate functions beyond SPI0's (a pin in another one reads its
    // pull).
    static constexpr Register GPIO[] = {
        {GPFSEL0, "GPFSEL0", &R::read_fsel, &R::write_fsel},
        {GPFSEL1, "GPFSEL1", &R::read_fsel, &R::write_fsel},
        {GPFSEL2, "GPFSEL2", &R::read_fsel, &R::write_fsel},
        {GPFSEL3, "GPFSEL3", &R::read_fsel, &R::write_fsel},
        {GPFSEL4, "GPFSEL4", &R::read_fsel, &R::write_fsel},
        {GPFSEL5, "GPFSEL5", &R::read_fsel, &R::write_fsel},
        {GPSET0, "GPSET0", nullptr, &R::write_set},
        {GPSET1, "GPSET1", nullptr, &R::write_set},
        {GPCLR0, "GPCLR0", nullptr, &R::write_clear},
        {GPCLR1, "GPCLR1", nullptr, &R::write_clear},
        {GPLEV0, "GPLEV0", &R::read_levels},
        {GPLEV1, "GPLEV1", &R::read_levels},
        {0x40, "GPEDS0"},
        {0x44, "GPEDS1"},
        {0x4C, "GPREN0"},
        {0x50, "GPREN1"},
        {0x58, "GPFEN0"},
        {0x5C, "GPFEN1"},
        {0x64, "GPHEN0"},
        {0x68, "GPHEN1"},
        {0x70, "GPLEN0"},
        {0x74, "GPLEN1"},
        {0x7C, "GPAREN0"},
        {0x80, "GPAREN1"},
        {0x88, "GPAFEN0"},
        {0x8C, "GPAFEN1"},
        {GPPUD, "GPPUD", nullptr, &R::write_pud, board::PullRegisters::Clocked},
        {GPPUDCLK0, "GPPUDCLK0", nullptr, &R::write_pud_clock, board::PullRegisters::Clocked},
        {GPPUDCLK1, "GPPUDCLK1", nullptr, &R::write_pud_clock, board::PullRegisters::Clocked},
        {GPPUPPDN0, "GPPUPPDN0", &R::read_pull_direct, &R::write_pull_direct, board::PullRegisters::Direct},
        {GPPUPPDN1, "GPPUPPDN1", &R::read_pull_direct, &R::write_pull_direct, board::PullRegisters::Direct},
        {GPPUPPDN2, "GPPUPPDN2", &R::read_pull_direct, &R::write_pull_direct, board::PullRegisters::Direct},
        {GPPUPPDN3, "GPPUPPDN3", &R::read_pull_direct, &R::write_pull_direct, board::PullRegisters::Direct},
    };

    // SPI0 (§10.5): polled transfers through CS, FIFO and CLK, chip select 0
    // only. Not modelled: DMA (DLEN, DC), LoSSI (LTOH), the interrupts, and
    // chip selects 1 and 2, which the board does not wire.
    static constexpr Register SPI0[] = {
        {SPI_CS, "CS", &R::read_spi_cs, &R::write_spi_cs},
        {SPI_FIFO, "FIFO", &R::read_spi_fifo, &R::write_spi_fifo},
        {SPI_CLK, "CLK", &R::read_spi_clk, &R::write_spi_clk},
        {0x0C, "DLEN"},
        {0x10, "LTOH"},
        {0x14, "DC"},
    };

    // System timer (§12.1): the free-running counter, on the board's clock.
    // Not modelled: the compare registers and their matches.
    static constexpr Register SYSTEM_TIMER[] = {
        {ST_CS, "CS"},
        {ST_CLO, "CLO", &R::read_system_timer},
        {ST_CHI, "CHI", &R::read_system_timer},
        {0x0C, "C0"},
        {0x10, "C1"},
        {0x14, "C2"},
        {0x18, "C3"},
    };

    // ARM timer (§14.2): control and pre-divider keep what is written (the
    // bits the datasheet gives them), as wiringPi 3.x sets them up. Not
    // modelled: the timer and the free-running counter themselves (they
    // never count), and the interrupt controller that shares the page (§7.5).
    static constexpr Register ARM_TIMER[] = {
        {0x400, "LOAD"},
        {0x404, "VALUE"},
        {ARM_TIMER_CONTROL, "CONTROL", &R::read_arm_timer_control, &R::write_arm_timer_control},
        {0x40C, "IRQ_CLEAR"},
        {0x410, "RAW_IRQ"},
        {0x414, "MASKED_IRQ"},
        {0x418, "RELOAD"},
        {ARM_TIMER_PRE_DIVIDER, "PRE_DIVIDER", &R::read_arm_timer_pre_divider,
         &R::write_arm_timer_pre_divider},
        {0x420, "FREE_RUNNING"},
    };

    // PWM (§9.6), named only: wiringPi maps it at set-up and touches it only
    // for a hardware PWM output, which the board's programs never ask for.
    static constexpr Register PWM[] = {
        {0x00, "CTL"},  {0x04, "STA"},  {0x08, "DMAC"}, {0x10, "RNG1"},
        {0x14, "DAT1"}, {0x18, "FIF1"}, {0x20, "RNG2"}, {0x24, "DAT2"},
    };

    // Clock manager (§6.3, the general-purpose clocks; the PWM clock, where
    // both libraries put it, is not in the datasheet), named only: wiringPi
    // maps it and touches it only for the PWM's or a GPIO's clock.
    static constexpr Register CLOCK[] = {
        {0x70, "CM_GP0CTL"}, {0x74, "CM_GP0DIV"}, {0x78, "CM_GP1CTL"}, {0x7C, "CM_GP1DIV"},
        {0x80, "CM_GP2CTL"}, {0x84, "CM_GP2DIV"}, {0xA0, "CM_PWMCTL"}, {0xA4, "CM_PWMDIV"},
    };

    // GPIO pads control, named only: wiringPi maps it and touches it only to
    // set drive strength (setPadDrive).
    static constexpr Register PADS[] = {
        {0x2C, "PADS_GPIO_0_27"},
        {0x30, "PADS_GPIO_28_45"},
        {0x34, "PADS_GPIO_46_53"},
    };

    // Every block the libraries map, so a fault names the one a program
    // reached; those without a table have no register modelled.
    static constexpr Block BLOCKS[] = {
        {SYSTEM_TIMER_BLOCK, "system timer", SYSTEM_TIMER},
        {ARM_TIMER_BLOCK, "ARM timer", ARM_TIMER},
        {PADS_BLOCK, "pads", PADS},
        {CLOCK_BLOCK, "clock manager", CLOCK},
        {GPIO_BLOCK, "GPIO", GPIO},
        {SPI0_BLOCK, "SPI0", SPI0},
        {BSC0_BLOCK, "BSC0", {}},
        {PWM_BLOCK, "PWM", PWM},
        {AUX_BLOCK, "AUX", {}},
        {SMI_BLOCK, "SMI", {}},
        {BSC1_BLOCK, "BSC1", {}},
    };

    static const Block* block(uint32_t offset)
    {
        const auto* found = std::ranges::find(BLOCKS, offset & ~(BLOCK_BYTES - 1), &Block::offset);
        return found == std::end(BLOCKS) ? nullptr : found;
    }

    // The SoC's register at offset, or nullptr where it has none.
    static const Register* entry(const Block* block, uint32_t offset, const board::Soc& soc)
    {
        if (!block)
            return nullptr;
        const auto found = std::ranges::find(block->registers, offset % BLOCK_BYTES, &Register::offset);
        if (found == block->registers.end() || (found->only_with && *found->only_with != soc.pulls))
            return nullptr;
        return &*found;
    }

    // "GPIO register GPREN0 (offset 0x04c) is not modelled: write of 0x00800000"
    [[noreturn]] static void not_modelled(uint32_t offset, std::optional<uint32_t> written,
                                          const board::Soc& soc)
    {
        const Block* b = block(offset);
        const Register* r = entry(b, offset, soc);
        const uint32_t reg = offset % BLOCK_BYTES;
        const std::string where =
            !b  ? "peripheral offset " + hex(offset, 6) + ", in no block,"
            : r ? std::string(b->name) + " register " + r->name + " (offset " + hex(reg, 3) + ")"
                : std::string(b->name) + " register at offset " + hex(reg, 3);
        throw RegisterFault(where +
                            " is not modelled: " + (written ? "write of " + hex(*written, 8) : "read"));
    }
};

Bcm2835Registers::Bcm2835Registers(Simulation& sim)
    : sim_(sim), soc_(*board::find_soc(sim.scenario().soc)), pull_(power_on_pulls()),
      arm_timer_control_(ARM_TIMER_CONTROL_RESET), arm_timer_pre_divider_(ARM_TIMER_PRE_DIVIDER_RESET),
      spi_cs_(CS_REN), chip_select_level_(pin_level(CE0))
{
    line_wave_.fill(-1);
    last_read_.fill(-1);
    sim.observe(*this);
}

uint32_t Bcm2835Registers::read(uint32_t offset, unsigned thread)
{
    const Register* r = RegisterMap::entry(RegisterMap::block(offset), offset, soc_);
    if (!r || !r->read)
        RegisterMap::not_modelled(offset, std::nullopt, soc_);
    declare_lines();
    thread_ = thread;
    const uint32_t value = (this->*r->read)(offset % BLOCK_BYTES);
    show_lines();
    return value;
}

void Bcm2835Registers::write(uint32_t offset, uint32_t value, unsigned thread)
{
    const Register* r = RegisterMap::entry(RegisterMap::block(offset), offset, soc_);
    if (!r || !r->write)
        RegisterMap::not_modelled(offset, value, soc_);
    declare_lines();
    thread_ = thread;
    (this->*r->write)(offset % BLOCK_BYTES, value);
    show_lines();
}

// At the first access, when the program's library is known: the waveform
// holds every line the board wires, wiringPi's pins first for a wiringPi
// program (as the simulated board names them), then SPI0's, then the rest
// by BCM number; and whoever watches the board is shown its parts.
void Bcm2835Registers::declare_lines()
{
    if (lines_declared_)
        return;
    lines_declared_ = true;
    Waveform& waveform = sim_.waveform();
    std::array<bool, PINS> declared{};
    const auto declare = [&](unsigned line, const std::string& name) {
        declared[line] = true;
        shown_level_[line] = pin_level(line);
        shown_driven_[line] = drives(line);
        line_wave_[line] = waveform.signal(name, shown_level_[line]);
    };
    if (naming_ == Naming::WiringPi)
        for (int pin = 0; pin < board::WIRINGPI_PINS; pin++)
            declare(*board::bcm_line(pin), wiringpi_signal(pin));
    wave_ = declare_spi_signals(waveform, chip_select_level_);
    for (const board::Wire& w : board::WIRING)
        if (!on_spi0(w.bcm_line) && !declared[w.bcm_line])
            declare(w.bcm_line, gpio_signal(w.bcm_line));
    sim_.parts_in_use();
    for (const board::Wire& w : board::WIRING)
        sim_.part_line(w, pin_level(w.bcm_line), drives(w.bcm_line));
}

// SPI0's lines are drawn as the controller clocks them; the others as they
// change, and their parts shown as they change or become driven or not.
void Bcm2835Registers::show_lines()
{
    for (const board::Wire& w : board::WIRING) {
        const unsigned line = w.bcm_line;
        const uint8_t level = pin_level(line);
        const bool driven = drives(line);
        if (on_spi0(line) || (level == shown_level_[line] && driven == shown_driven_[line]))
            continue;
        if (level != shown_level_[line] && line_wave_[line] >= 0)
            sim_.waveform().change(sim_.now_ns(), line_wave_[line], level);
        shown_level_[line] = level;
        shown_driven_[line] = driven;
        show_parts(line);
    }
}

// The parts on the line, for whoever watches the board (the panel).
void Bcm2835Registers::show_parts(unsigned line)
{
    for (const board::Wire& w : board::WIRING)
        if (w.bcm_line == line)
            sim_.part_line(w, pin_level(line), drives(line));
}

bool Bcm2835Registers::drives(unsigned line) const
{
    return board::fsel_direction(fsel_[line]) == board::Direction::Output;
}

void Bcm2835Registers::key_held(int /*key*/, bool /*held*/)
{
    if (lines_declared_)
        show_lines();
}

// As the program's library numbers the line: its BCM number, or for a
// wiringPi program its wiringPi pin where the board has one, else "gpio"
// and the BCM number.
void Bcm2835Registers::name_line(Event& fields, unsigned line) const
{
    if (naming_ == Naming::Bcm2835) {
        fields["pin"] = line;
        return;
    }
    const auto* w = std::ranges::find_if(board::WIRING, [line](const board::Wire& wire) {
        return wire.bcm_line == line && wire.wiringpi_pin != board::NO_WIRINGPI_PIN;
    });
    if (w == board::WIRING.end())
        fields["gpio"] = line;
    else
        fields["pin"] = w->wiringpi_pin;
}

// What is on the pin: an output drives its latch; GPIO 8 in ALT0 is SPI0's
// CE0 and GPIO 11 its clock; an input reads its pull, and a held key grounds it.
uint8_t Bcm2835Registers::pin_level(unsigned pin) const
{
    const uint8_t fsel = fsel_[pin];
    if (drives(pin))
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

uint32_t Bcm2835Registers::read_fsel(uint32_t reg)
{
    uint32_t bits = 0;
    const unsigned first = reg / 4 * PINS_PER_FSEL;
    for (unsigned pin = first; pin < std::min(PINS, first + PINS_PER_FSEL); pin++)
        bits |= uint32_t{fsel_[pin]} << (3 * (pin - first));
    return bits;
}

void Bcm2835Registers::write_fsel(uint32_t reg, uint32_t value)
{
    const unsigned first = reg / 4 * PINS_PER_FSEL;
    for (unsigned pin = first; pin < std::min(PINS, first + PINS_PER_FSEL); pin++) {
        const uint8_t mode = value >> (3 * (pin - first)) & 7;
        if (mode == fsel_[pin])
            continue;
        fsel_[pin] = mode;
        if (sim_.tracing()) {
            Event fields = Event::object();
            name_line(fields, pin);
            fields["mode"] = mode;
            sim_.emit("fsel", std::move(fields));
        }
    }
    follow_chip_select();
}

uint32_t Bcm2835Registers::read_levels(uint32_t reg)
{
    const unsigned bank = reg == GPLEV1;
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
        if (sim_.tracing()) {
            Event fields = Event::object();
            name_line(fields, pin);
            fields["value"] = level;
            sim_.emit("read", std::move(fields));
        }
    }
    return bits;
}

void Bcm2835Registers::set_latches(unsigned bank, uint32_t bits, uint8_t level)
{
    for (unsigned bit = 0; bit < 32; bit++) {
        const unsigned pin = bank * 32 + bit;
        if (!(bits >> bit & 1) || pin >= PINS)
            continue;
        if (sim_.tracing()) {
            // wiringPi's only threads beside the program's own are its
            // software PWM's, which the simulated board names so.
            Event fields = {{"lib", naming_ == Naming::Bcm2835 ? "bcm" : thread_ == 0 ? "wpi" : "pwm"}};
            name_line(fields, pin);
            fields["level"] = level;
            fields["thread"] = thread_;
            sim_.emit("write", std::move(fields));
        }
        latch_[pin] = level;
    }
    follow_chip_select();
}

void Bcm2835Registers::write_set(uint32_t reg, uint32_t value) { set_latches(reg == GPSET1, value, 1); }

void Bcm2835Registers::write_clear(uint32_t reg, uint32_t value) { set_latches(reg == GPCLR1, value, 0); }

void Bcm2835Registers::write_pud(uint32_t /*reg*/, uint32_t value) { pud_ = value & 3; }

// A clocked pin takes the control's pull and keeps it once the clock is gone.
void Bcm2835Registers::write_pud_clock(uint32_t reg, uint32_t value)
{
    for (unsigned bit = 0; bit < 32; bit++) {
        const unsigned pin = (reg == GPPUDCLK1) * 32 + bit;
        if (value >> bit & 1 && pin < PINS)
            pull_[pin] = pud_ == BCM2835_GPIO_PUD_UP     ? board::Bias::PullUp
                         : pud_ == BCM2835_GPIO_PUD_DOWN ? board::Bias::PullDown
                                                         : board::Bias::Disabled;
    }
}

uint32_t Bcm2835Registers::read_pull_direct(uint32_t reg)
{
    uint32_t bits = 0;
    const unsigned first = (reg - GPPUPPDN0) / 4 * PINS_PER_PUPPDN;
    for (unsigned pin = first; pin < std::min(PINS, first + PINS_PER_PUPPDN); pin++) {
        const uint32_t pull = pull_[pin] == board::Bias::PullUp     ? PUPPDN_UP
                              : pull_[pin] == board::Bias::PullDown ? PUPPDN_DOWN
                                                                    : PUPPDN_NONE;
        bits |= pull << (2 * (pin - first));
    }
    return bits;
}

void Bcm2835Registers::write_pull_direct(uint32_t reg, uint32_t value)
{
    const unsigned first = (reg - GPPUPPDN0) / 4 * PINS_PER_PUPPDN;
    for (unsigned pin = first; pin < std::min(PINS, first + PINS_PER_PUPPDN); pin++) {
        const uint32_t pull = value >> (2 * (pin - first)) & 3;
        pull_[pin] = pull == PUPPDN_UP     ? board::Bias::PullUp
                     : pull == PUPPDN_DOWN ? board::Bias::PullDown
                                           : board::Bias::Disabled;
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
        1'000'000'000ULL * board::spi_divisor(static_cast<uint16_t>(spi_clk_)) / soc_.core_clock_hz;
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

uint32_t Bcm2835Registers::read_spi_cs(uint32_t /*reg*/)
{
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

void Bcm2835Registers::write_spi_cs(uint32_t /*reg*/, uint32_t value)
{
    if (value & CS_CLEAR_TX)
        tx_fifo_.clear();
    if (value & CS_CLEAR_RX)
        rx_fifo_.clear();
    spi_cs_ = value & CS_WRITABLE;
    if (fsel_[SCLK] == BCM2835_GPIO_FSEL_ALT0)
        sim_.waveform().change(sim_.now_ns(), wave_.sclk, pin_level(SCLK));
    follow_chip_select();
    clock_fifo();
}

uint32_t Bcm2835Registers::read_spi_fifo(uint32_t /*reg*/)
{
    if (rx_fifo_.empty())
        return 0;
    const uint8_t rx = rx_fifo_.front();
    rx_fifo_.pop_front();
    clock_fifo();
    return rx;
}

void Bcm2835Registers::write_spi_fifo(uint32_t /*reg*/, uint32_t value)
{
    if (tx_fifo_.size() < FIFO_BYTES)
        tx_fifo_.push_back(static_cast<uint8_t>(value));
    clock_fifo();
}

uint32_t Bcm2835Registers::read_spi_clk(uint32_t /*reg*/) { return spi_clk_; }

void Bcm2835Registers::write_spi_clk(uint32_t /*reg*/, uint32_t value) { spi_clk_ = value & 0xFFFF; }

// The free-running microsecond counter, on the board's clock.
uint32_t Bcm2835Registers::read_system_timer(uint32_t reg)
{
    const uint64_t now_us = sim_.now_ns() / posix::NS_PER_US;
    return static_cast<uint32_t>(reg == ST_CLO ? now_us : now_us >> 32);
}

uint32_t Bcm2835Registers::read_arm_timer_control(uint32_t /*reg*/) { return arm_timer_control_; }

void Bcm2835Registers::write_arm_timer_control(uint32_t /*reg*/, uint32_t value)
{
    arm_timer_control_ = value & ARM_TIMER_CONTROL_BITS;
}

uint32_t Bcm2835Registers::read_arm_timer_pre_divider(uint32_t /*reg*/) { return arm_timer_pre_divider_; }

void Bcm2835Registers::write_arm_timer_pre_divider(uint32_t /*reg*/, uint32_t value)
{
    arm_timer_pre_divider_ = value & ARM_TIMER_PRE_DIVIDER_BITS;
}

}  // namespace boardsim::registers
