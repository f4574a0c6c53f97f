// SPDX-License-Identifier: GPL-3.0-or-later
// spi-model: the far end of the kernel VM's SPI bus 0. The VM's SPI
// controller (modules/spi-sim.c) hands it each transfer that reaches the
// kernel's spidev0.0, through /dev/spi-sim; the board's L3G4200D answers
// behind its SPI front, its chip select being GPIO 8, a gpio-sim line read at
// each transfer. Every transfer goes to the log as the chip saw it, one JSON
// line each.
//
// spi-model --chip-select SIM_LINE_DIR --log FILE [--scenario FILE [--scenario-name NAME]]
#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

#include "boardsim/l3g4200d_spi_target.h"
#include "boardsim/scenario.h"
#include "modules/spi-sim.h"
#include "posix/unique_fd.h"

namespace {

using boardsim::GyroScenario;
using boardsim::L3G4200DSpiTarget;

// spidev's largest transfer (its bufsiz).
constexpr size_t MAX_TRANSFER_BYTES = 4096;
constexpr const char* BRIDGE = "/dev/" SPI_SIM_DEVICE;

// A sim_gpioN line: its level now, and how often its level has changed.
class SimLine {
public:
    explicit SimLine(const std::string& dir)
        : value_(open((dir + "/value").c_str(), O_RDONLY | O_CLOEXEC)),
          changes_(open((dir + "/changes").c_str(), O_RDONLY | O_CLOEXEC))
    {
    }

    bool usable() const { return value_ && changes_; }
    // Nothing when the file cannot be read, as when its chip went away.
    std::optional<unsigned long> level() const { return number(value_); }
    std::optional<unsigned long> changes() const { return number(changes_); }

private:
    static std::optional<unsigned long> number(const posix::UniqueFd& fd)
    {
        std::array<char, 32> text{};
        const ssize_t n = pread(fd.get(), text.data(), text.size(), 0);
        if (n <= 0)
            return std::nullopt;
        unsigned long value = 0;
        const char* end = text.data() + n;
        const auto [last, error] = std::from_chars(text.data(), end, value);
        if (error != std::errc() || last == text.data() || (last != end && *last != '\n'))
            return std::nullopt;
        return value;
    }

    posix::UniqueFd value_;
    posix::UniqueFd changes_;
};

// The chip on the bus, its chip-select line, and the log of what it saw.
class Bus {
public:
    Bus(const GyroScenario& scenario, const SimLine& chip_select, int log)
        : chip_(scenario), chip_select_(chip_select), log_(log)
    {
        last_high_ = chip_select.level().value_or(1) != 0;
        last_changes_ = chip_select.changes().value_or(0);
    }

    // One transfer: rx gets what MISO carried for each tx byte. An errno when
    // the chip select cannot be read, which would leave the chip's state a guess.
    int transfer(const spi_sim_request& request, std::span<const uint8_t> tx, std::span<uint8_t> rx)
    {
        const std::optional<unsigned long> level = chip_select_.level(), changes = chip_select_.changes();
        if (!level || !changes) {
            std::fputs("spi-model: cannot read the chip select's level and changes: the transfer fails\n",
                       stderr);
            return EIO;
        }
        follow_chip_select(*level != 0, *changes);
        const boardsim::SpiClocking clocking = {static_cast<uint8_t>(request.mode & (SPI_CPOL | SPI_CPHA)),
                                                (request.mode & SPI_LSB_FIRST) != 0};
        for (size_t n = 0; n < tx.size(); n++)
            rx[n] = chip_.exchange(tx[n], clocking).miso;
        log(request, *level, tx, rx);
        return 0;
    }

private:
    // The model runs only when a transfer arrives, so a change count that
    // moved while the line reads 0 again means it went high in between: one
    // frame ended and another began. Every other change is a fall, the first
    // one if the line was high: each is a frame, bytes or none, as on the
    // simulated board.
    void follow_chip_select(bool high, unsigned long changes)
    {
        const unsigned long moved = changes - last_changes_;
        frames_ += last_high_ ? (moved + 1) / 2 : moved / 2;
        if (moved)
            chip_.chip_select(true);
        chip_.chip_select(high);
        last_changes_ = changes;
        last_high_ = high;
    }

    void log(const spi_sim_request& request, unsigned long level, std::span<const uint8_t> tx,
             std::span<const uint8_t> rx)
    {
        std::ostringstream line;
        const auto bytes = [&line](std::span<const uint8_t> data) {
            line << '[';
            for (size_t n = 0; n < data.size(); n++)
                line << (n ? "," : "") << static_cast<int>(data[n]);
            line << ']';
        };
        const auto flag = [&request](uint32_t bit) { return (request.mode & bit) ? "true" : "false"; };
        line << "{\"frame\":" << frames_ << ",\"cs\":" << level
             << ",\"mode\":" << (request.mode & (SPI_CPOL | SPI_CPHA))
             << ",\"lsb_first\":" << flag(SPI_LSB_FIRST) << ",\"no_cs\":" << flag(SPI_NO_CS)
             << ",\"speed_hz\":" << request.speed_hz << ",\"tx\":";
        bytes(tx);
        line << ",\"rx\":";
        bytes(rx);
        line << "}\n";
        const std::string text = line.str();
        if (write(log_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            std::perror("spi-model: log");
    }

    L3G4200DSpiTarget chip_;
    const SimLine& chip_select_;
    unsigned long last_changes_ = 0;
    bool last_high_ = true;
    unsigned long frames_ = 0;
    int log_;
};

// Answers the controller's transfers until the bridge fails. A reply the
// controller no longer waits for (ESTALE: the transfer timed out while this
// process was stopped) is dropped.
int serve(int bridge, Bus& bus)
{
    std::array<uint8_t, sizeof(spi_sim_request) + MAX_TRANSFER_BYTES> in{};
    std::array<uint8_t, sizeof(spi_sim_reply) + MAX_TRANSFER_BYTES> out{};
    for (;;) {
        const ssize_t n = read(bridge, in.data(), in.size());
        if (n < 0 && errno == EINTR)
            continue;
        spi_sim_request request{};
        if (n >= static_cast<ssize_t>(sizeof request))
            std::memcpy(&request, in.data(), sizeof request);
        if (n < static_cast<ssize_t>(sizeof request) ||
            static_cast<size_t>(n) != sizeof request + request.len) {
            std::fprintf(stderr, "spi-model: %s: %s\n", BRIDGE,
                         n < 0 ? std::strerror(errno) : "short request");
            return 125;
        }
        const std::span<const uint8_t> tx(in.data() + sizeof request, request.len);
        const std::span<uint8_t> rx(out.data() + sizeof(spi_sim_reply), request.len);
        const spi_sim_reply reply = {request.seq, -bus.transfer(request, tx, rx)};
        std::memcpy(out.data(), &reply, sizeof reply);
        if (write(bridge, out.data(), sizeof reply + request.len) < 0 && errno != ESTALE) {
            std::fprintf(stderr, "spi-model: %s: %s\n", BRIDGE, std::strerror(errno));
            return 125;
        }
    }
}

struct Options {
    std::string chip_select, log, scenario, scenario_name;
};

std::optional<Options> parse_options(int argc, char** argv)
{
    Options o;
    for (int n = 1; n < argc; n++) {
        std::string_view arg = argv[n];
        std::string* value = arg == "--chip-select"     ? &o.chip_select
                             : arg == "--log"           ? &o.log
                             : arg == "--scenario"      ? &o.scenario
                             : arg == "--scenario-name" ? &o.scenario_name
                                                        : nullptr;
        if (!value || n + 1 >= argc)
            return std::nullopt;
        *value = argv[++n];
    }
    if (o.chip_select.empty() || o.log.empty())
        return std::nullopt;
    if (o.scenario_name.empty())
        o.scenario_name = o.scenario;
    return o;
}

}  // namespace

int main(int argc, char** argv)
{
    std::optional<Options> options = parse_options(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: spi-model --chip-select SIM_LINE_DIR --log FILE [--scenario FILE "
                             "[--scenario-name NAME]]\n");
        return 125;
    }
    // The same faults, in the same words, as the simulated board's.
    boardsim::Scenario scenario = boardsim::builtin_scenario();
    if (!options->scenario.empty()) {
        try {
            scenario = boardsim::read_scenario_file(options->scenario.c_str());
        } catch (const boardsim::ScenarioError& e) {
            std::fprintf(stderr, "boardsim: %s: %s\n", options->scenario_name.c_str(), e.what());
            return 2;
        }
    }
    const SimLine chip_select(options->chip_select);
    if (!chip_select.usable()) {
        std::fprintf(stderr, "spi-model: cannot open %s/value and changes\n", options->chip_select.c_str());
        return 125;
    }
    const posix::UniqueFd log(open(options->log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!log) {
        std::fprintf(stderr, "spi-model: %s: %s\n", options->log.c_str(), std::strerror(errno));
        return 125;
    }
    const posix::UniqueFd bridge(open(BRIDGE, O_RDWR | O_CLOEXEC));
    if (!bridge) {
        std::fprintf(stderr, "spi-model: %s: %s\n", BRIDGE, std::strerror(errno));
        return 125;
    }
    Bus bus(scenario.gyro, chip_select, log.get());
    return serve(bridge.get(), bus);
}
