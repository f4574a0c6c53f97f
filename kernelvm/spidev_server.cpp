// SPDX-License-Identifier: GPL-3.0-or-later
// spidev-server: /dev/spidev0.0 in the kernel VM, a CUSE character device that
// answers as Linux's spidev does, with the board's L3G4200D model on the far
// side. The chip takes part only while its chip select (a gpio-sim line)
// reads 0, and only in mode 3, most significant bit first, 8-bit words.
// Every transfer goes to the log as the chip sees it, one JSON line each.
//
// spidev-server --chip-select SIM_LINE_DIR --log FILE [--scenario FILE [--scenario-name NAME]]
#define FUSE_USE_VERSION 31

#include <cuse_lowlevel.h>
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <linux/spi/spidev.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "boardsim/l3g4200d_model.h"
#include "boardsim/scenario.h"

namespace {

using boardsim::GyroScenario;
using boardsim::L3G4200DModel;

// spidev's default buffer size: longer messages fail with EMSGSIZE.
constexpr size_t BUFSIZ_BYTES = 4096;
// What the Pi's device tree gives spidev0.0 before a program sets a speed.
constexpr uint32_t DEFAULT_SPEED_HZ = 125'000'000;
// The controller moves 8-bit words only.
constexpr uint8_t WORD_BITS = 8;
constexpr uint32_t SUPPORTED_MODE_BITS = SPI_CPHA | SPI_CPOL | SPI_CS_HIGH | SPI_LSB_FIRST | SPI_NO_CS;

// A sim_gpioN line: its level now, and how often its level has changed. A
// count that moved since the last look means the line went high and low
// again in between, even though it reads 0 both times.
class SimLine {
public:
    explicit SimLine(const std::string& dir)
        : value_(open((dir + "/value").c_str(), O_RDONLY | O_CLOEXEC)),
          changes_(open((dir + "/changes").c_str(), O_RDONLY | O_CLOEXEC))
    {
    }
    ~SimLine()
    {
        close(value_);
        close(changes_);
    }
    SimLine(const SimLine&) = delete;
    SimLine& operator=(const SimLine&) = delete;

    bool usable() const { return value_ >= 0 && changes_ >= 0; }
    int level() const { return static_cast<int>(number(value_)); }
    unsigned long changes() const { return number(changes_); }

private:
    static unsigned long number(int fd)
    {
        char text[32] = {};
        ssize_t n = pread(fd, text, sizeof text - 1, 0);
        return n > 0 ? std::strtoul(text, nullptr, 10) : 0;
    }

    int value_;
    int changes_;
};

class Spidev {
public:
    Spidev(const GyroScenario& scenario, const std::string& chip_select_dir, int log)
        : gyro_(scenario), present_(scenario.present), floating_(scenario.miso),
          chip_select_(chip_select_dir), last_changes_(chip_select_.usable() ? chip_select_.changes() : 0),
          log_(log)
    {
    }

    bool usable() const { return chip_select_.usable(); }

    uint32_t mode = 0;
    uint32_t max_speed_hz = DEFAULT_SPEED_HZ;

    // One transfer: rx gets what MISO carried for each tx byte.
    void transfer(std::span<const uint8_t> tx, std::span<uint8_t> rx, uint32_t speed_hz)
    {
        int level = chip_select_.level();
        unsigned long changes = chip_select_.changes();
        bool selected = level == 0;
        if (selected && (!in_frame_ || changes != last_changes_)) {
            frame_++;
            gyro_.select();
        }
        in_frame_ = selected;
        last_changes_ = changes;

        bool answers =
            selected && present_ && (mode & (SPI_CPOL | SPI_CPHA)) == SPI_MODE_3 && !(mode & SPI_LSB_FIRST);
        for (size_t n = 0; n < tx.size(); n++)
            rx[n] = answers ? gyro_.exchange(tx[n]).value_or(floating_) : floating_;
        log(level, speed_hz, tx, rx);
    }

private:
    void log(int level, uint32_t speed_hz, std::span<const uint8_t> tx, std::span<const uint8_t> rx)
    {
        std::ostringstream line;
        auto bytes = [&line](std::span<const uint8_t> data) {
            line << '[';
            for (size_t n = 0; n < data.size(); n++)
                line << (n ? "," : "") << static_cast<int>(data[n]);
            line << ']';
        };
        line << "{\"frame\":" << frame_ << ",\"cs\":" << level
             << ",\"mode\":" << (mode & (SPI_CPOL | SPI_CPHA))
             << ",\"lsb_first\":" << ((mode & SPI_LSB_FIRST) ? "true" : "false")
             << ",\"speed_hz\":" << speed_hz << ",\"tx\":";
        bytes(tx);
        line << ",\"rx\":";
        bytes(rx);
        line << "}\n";
        std::string text = line.str();
        if (write(log_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            std::perror("spidev-server: log");
    }

    L3G4200DModel gyro_;
    bool present_;
    uint8_t floating_;
    SimLine chip_select_;
    unsigned long last_changes_;
    bool in_frame_ = false;
    unsigned long frame_ = 0;
    int log_;
};

Spidev& device(fuse_req_t req) { return *static_cast<Spidev*>(fuse_req_userdata(req)); }

// A buffer in the client's address space, for the kernel to copy; never
// dereferenced here.
iovec user_iov(uint64_t address, size_t size)
{
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return {reinterpret_cast<void*>(static_cast<uintptr_t>(address)), size};
}

// SPI_IOC_MESSAGE(n), in the rounds an unrestricted CUSE ioctl takes: first
// the transfer array, then each transfer's tx bytes in and rx bytes out.
void message(fuse_req_t req, uint64_t arg, size_t count, const void* in, size_t in_size, size_t out_size)
{
    const size_t array_size = count * sizeof(spi_ioc_transfer);
    if (in_size < array_size) {
        iovec array = user_iov(arg, array_size);
        fuse_reply_ioctl_retry(req, &array, 1, nullptr, 0);
        return;
    }
    std::vector<spi_ioc_transfer> transfers(count);
    std::memcpy(transfers.data(), in, array_size);

    std::vector<iovec> ins = {user_iov(arg, array_size)}, outs;
    size_t total = 0, tx_total = 0, rx_total = 0;
    for (const spi_ioc_transfer& t : transfers) {
        total += t.len;
        if (t.tx_buf && t.len) {
            ins.push_back(user_iov(t.tx_buf, t.len));
            tx_total += t.len;
        }
        if (t.rx_buf && t.len) {
            outs.push_back(user_iov(t.rx_buf, t.len));
            rx_total += t.len;
        }
    }
    if (total > BUFSIZ_BYTES) {
        fuse_reply_err(req, EMSGSIZE);
        return;
    }
    if (in_size != array_size + tx_total || out_size != rx_total) {
        fuse_reply_ioctl_retry(req, ins.data(), ins.size(), outs.empty() ? nullptr : outs.data(),
                               outs.size());
        return;
    }

    Spidev& spi = device(req);
    // A message asking for other word sizes fails whole.
    for (const spi_ioc_transfer& t : transfers) {
        if (t.bits_per_word != 0 && t.bits_per_word != WORD_BITS) {
            fuse_reply_err(req, EINVAL);
            return;
        }
    }
    const auto* tx_bytes = static_cast<const uint8_t*>(in) + array_size;
    std::vector<uint8_t> rx_bytes;
    rx_bytes.reserve(rx_total);
    for (const spi_ioc_transfer& t : transfers) {
        std::vector<uint8_t> tx(t.len, 0), rx(t.len, 0);
        if (t.tx_buf && t.len) {
            std::memcpy(tx.data(), tx_bytes, t.len);
            tx_bytes += t.len;
        }
        spi.transfer(tx, rx, t.speed_hz ? t.speed_hz : spi.max_speed_hz);
        if (t.rx_buf && t.len)
            rx_bytes.insert(rx_bytes.end(), rx.begin(), rx.end());
        if (t.delay_usecs)
            usleep(t.delay_usecs);
    }
    fuse_reply_ioctl(req, static_cast<int>(total), rx_bytes.data(), rx_bytes.size());
}

// The settings ioctls: a read fetches the value into the caller's buffer, a
// write takes it from there, each after one retry to map that buffer.
void setting(fuse_req_t req, unsigned cmd, uint64_t arg, const void* in, size_t in_size, size_t out_size)
{
    Spidev& spi = device(req);
    const size_t size = _IOC_SIZE(cmd);
    if (_IOC_DIR(cmd) == _IOC_READ) {
        if (out_size < size) {
            iovec value = user_iov(arg, size);
            fuse_reply_ioctl_retry(req, nullptr, 0, &value, 1);
            return;
        }
        uint32_t value = 0;
        switch (cmd) {
        case SPI_IOC_RD_MODE:
        case SPI_IOC_RD_MODE32:
            value = spi.mode;
            break;
        case SPI_IOC_RD_LSB_FIRST:
            value = (spi.mode & SPI_LSB_FIRST) ? 1 : 0;
            break;
        case SPI_IOC_RD_BITS_PER_WORD:
            value = WORD_BITS;
            break;
        default:
            value = spi.max_speed_hz;
            break;
        }
        uint8_t narrow = static_cast<uint8_t>(value);
        fuse_reply_ioctl(req, 0, size == 1 ? static_cast<const void*>(&narrow) : &value, size);
        return;
    }
    if (in_size < size) {
        iovec value = user_iov(arg, size);
        fuse_reply_ioctl_retry(req, &value, 1, nullptr, 0);
        return;
    }
    uint32_t value = 0;
    if (size == 1)
        value = *static_cast<const uint8_t*>(in);
    else
        std::memcpy(&value, in, sizeof value);
    switch (cmd) {
    case SPI_IOC_WR_MODE:
    case SPI_IOC_WR_MODE32: {
        uint32_t mode = size == 1 ? (spi.mode & ~0xFFU) | value : value;
        if (mode & ~SUPPORTED_MODE_BITS) {
            fuse_reply_err(req, EINVAL);
            return;
        }
        spi.mode = mode;
        break;
    }
    case SPI_IOC_WR_LSB_FIRST:
        spi.mode = value ? spi.mode | SPI_LSB_FIRST : spi.mode & ~SPI_LSB_FIRST;
        break;
    case SPI_IOC_WR_BITS_PER_WORD:
        if (value != 0 && value != WORD_BITS) {
            fuse_reply_err(req, EINVAL);
            return;
        }
        break;
    default:
        spi.max_speed_hz = value;
        break;
    }
    fuse_reply_ioctl(req, 0, nullptr, 0);
}

bool is_setting(unsigned cmd)
{
    switch (cmd) {
    case SPI_IOC_RD_MODE:
    case SPI_IOC_WR_MODE:
    case SPI_IOC_RD_MODE32:
    case SPI_IOC_WR_MODE32:
    case SPI_IOC_RD_LSB_FIRST:
    case SPI_IOC_WR_LSB_FIRST:
    case SPI_IOC_RD_BITS_PER_WORD:
    case SPI_IOC_WR_BITS_PER_WORD:
    case SPI_IOC_RD_MAX_SPEED_HZ:
    case SPI_IOC_WR_MAX_SPEED_HZ:
        return true;
    default:
        return false;
    }
}

// 32-bit clients' ioctls come flagged compat, with the same numbers and the
// same layout (spi_ioc_transfer's buffers are 64-bit fields), so they are
// served alike.
void spi_ioctl(fuse_req_t req, int signed_cmd, void* arg, fuse_file_info*, unsigned, const void* in,
               size_t in_size, size_t out_size)
{
    auto cmd = static_cast<unsigned>(signed_cmd);
    auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(arg));
    if (_IOC_TYPE(cmd) == SPI_IOC_MAGIC && _IOC_NR(cmd) == 0 && _IOC_DIR(cmd) == _IOC_WRITE &&
        _IOC_SIZE(cmd) > 0 && _IOC_SIZE(cmd) % sizeof(spi_ioc_transfer) == 0) {
        message(req, address, _IOC_SIZE(cmd) / sizeof(spi_ioc_transfer), in, in_size, out_size);
        return;
    }
    if (is_setting(cmd)) {
        setting(req, cmd, address, in, in_size, out_size);
        return;
    }
    fuse_reply_err(req, ENOTTY);
}

// read() and write() are half-duplex transfers, as on spidev.
void spi_read(fuse_req_t req, size_t size, off_t, fuse_file_info*)
{
    if (size > BUFSIZ_BYTES) {
        fuse_reply_err(req, EMSGSIZE);
        return;
    }
    Spidev& spi = device(req);
    std::vector<uint8_t> tx(size, 0), rx(size, 0);
    spi.transfer(tx, rx, spi.max_speed_hz);
    fuse_reply_buf(req, reinterpret_cast<const char*>(rx.data()), rx.size());
}

void spi_write(fuse_req_t req, const char* buf, size_t size, off_t, fuse_file_info*)
{
    if (size > BUFSIZ_BYTES) {
        fuse_reply_err(req, EMSGSIZE);
        return;
    }
    Spidev& spi = device(req);
    std::vector<uint8_t> tx(buf, buf + size), rx(size, 0);
    spi.transfer(tx, rx, spi.max_speed_hz);
    fuse_reply_write(req, size);
}

void spi_open(fuse_req_t req, fuse_file_info* fi)
{
    fi->nonseekable = 1;
    fuse_reply_open(req, fi);
}

std::optional<std::string> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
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
        std::fprintf(stderr, "usage: spidev-server --chip-select SIM_LINE_DIR --log FILE [--scenario FILE "
                             "[--scenario-name NAME]]\n");
        return 125;
    }
    // The same faults, in the same words, as the simulated board's.
    boardsim::Scenario scenario = boardsim::builtin_scenario();
    if (!options->scenario.empty()) {
        try {
            std::optional<std::string> text = read_file(options->scenario);
            if (!text)
                throw boardsim::ScenarioError(std::string("cannot read: ") + std::strerror(errno));
            scenario = boardsim::parse_scenario(*text);
        } catch (const boardsim::ScenarioError& e) {
            std::fprintf(stderr, "boardsim: %s: %s\n", options->scenario_name.c_str(), e.what());
            return 2;
        }
    }
    int log = open(options->log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0) {
        std::fprintf(stderr, "spidev-server: %s: %s\n", options->log.c_str(), std::strerror(errno));
        return 125;
    }
    Spidev spi(scenario.gyro, options->chip_select, log);
    if (!spi.usable()) {
        std::fprintf(stderr, "spidev-server: cannot read %s/value and changes\n",
                     options->chip_select.c_str());
        return 125;
    }

    const char* dev_info[] = {"DEVNAME=spidev0.0"};
    cuse_info info{};
    info.dev_info_argc = 1;
    info.dev_info_argv = dev_info;
    info.flags = CUSE_UNRESTRICTED_IOCTL;
    cuse_lowlevel_ops ops{};
    ops.open = spi_open;
    ops.read = spi_read;
    ops.write = spi_write;
    ops.ioctl = spi_ioctl;
    // One thread, in the foreground: init starts it in the background itself.
    std::array<char*, 3> fuse_argv = {argv[0], const_cast<char*>("-f"), const_cast<char*>("-s")};
    int status = cuse_lowlevel_main(fuse_argv.size(), fuse_argv.data(), &info, &ops, &spi);
    close(log);
    return status == 0 ? 0 : 125;
}
