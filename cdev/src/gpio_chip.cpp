// SPDX-License-Identifier: GPL-3.0-or-later
#include "cdev/gpio_chip.h"

#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

namespace cdev {

namespace {

int errno_of(int result) { return result < 0 ? errno : 0; }

uint64_t flags_of(const LineSettings& s)
{
    uint64_t flags = s.direction == Direction::Output ? GPIO_V2_LINE_FLAG_OUTPUT : GPIO_V2_LINE_FLAG_INPUT;
    if (s.bias)
        switch (*s.bias) {
        case Bias::Disabled:
            flags |= GPIO_V2_LINE_FLAG_BIAS_DISABLED;
            break;
        case Bias::PullDown:
            flags |= GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN;
            break;
        case Bias::PullUp:
            flags |= GPIO_V2_LINE_FLAG_BIAS_PULL_UP;
            break;
        }
    return flags;
}

// An output's level goes with its configuration, so it never glitches.
gpio_v2_line_config config_of(const LineSettings& s)
{
    gpio_v2_line_config config{};
    config.flags = flags_of(s);
    if (s.direction == Direction::Output) {
        config.num_attrs = 1;
        config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
        config.attrs[0].attr.values = s.value ? 1 : 0;
        config.attrs[0].mask = 1;
    }
    return config;
}

// The program's own name, as the kernel shows the line's consumer.
void name_consumer(char (&consumer)[GPIO_MAX_NAME_SIZE])
{
    std::string_view name = program_invocation_short_name;
    name = name.substr(0, GPIO_MAX_NAME_SIZE - 1);
    std::copy(name.begin(), name.end(), consumer);
}

// /dev/gpiochip0, /dev/gpiochip1, ... in number order.
std::vector<std::filesystem::path> chip_nodes()
{
    std::vector<std::pair<unsigned long, std::filesystem::path>> nodes;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ignored)) {
        const std::string name = entry.path().filename().string();
        constexpr std::string_view prefix = "gpiochip";
        if (!name.starts_with(prefix) || name.size() == prefix.size() ||
            !std::all_of(name.begin() + prefix.size(), name.end(),
                         [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        nodes.emplace_back(std::strtoul(name.c_str() + prefix.size(), nullptr, 10), entry.path());
    }
    std::sort(nodes.begin(), nodes.end());
    std::vector<std::filesystem::path> paths;
    for (auto& node : nodes)
        paths.push_back(std::move(node.second));
    return paths;
}

}  // namespace

int Line::reconfigure(const LineSettings& settings)
{
    gpio_v2_line_config config = config_of(settings);
    const int error = errno_of(ioctl(fd_.get(), GPIO_V2_LINE_SET_CONFIG_IOCTL, &config));
    if (!error)
        settings_ = settings;
    return error;
}

int Line::read(bool& value) const
{
    gpio_v2_line_values values{};
    values.mask = 1;
    const int error = errno_of(ioctl(fd_.get(), GPIO_V2_LINE_GET_VALUES_IOCTL, &values));
    value = values.bits & 1;
    return error;
}

int Line::write(bool value) const
{
    gpio_v2_line_values values{};
    values.bits = value ? 1 : 0;
    values.mask = 1;
    return errno_of(ioctl(fd_.get(), GPIO_V2_LINE_SET_VALUES_IOCTL, &values));
}

int Line::duplicate(Line& copy) const
{
    posix::UniqueFd fd(fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
    if (!fd)
        return errno;
    copy.fd_ = std::move(fd);
    copy.settings_ = settings_;
    return 0;
}

std::string GpioChip::labels_text()
{
    std::string text;
    for (size_t n = 0; n < LABELS.size(); n++)
        text += std::string(n == 0 ? "" : n + 1 == LABELS.size() ? " or " : ", ") + LABELS[n];
    return text;
}

int GpioChip::open(std::optional<GpioChip>& chip)
{
    int unopened = 0;
    for (const auto& path : chip_nodes()) {
        posix::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
        if (!fd) {
            unopened = unopened ? unopened : errno;
            continue;
        }
        gpiochip_info info{};
        if (ioctl(fd.get(), GPIO_GET_CHIPINFO_IOCTL, &info) < 0)
            continue;
        const std::string_view label(info.label, strnlen(info.label, sizeof info.label));
        if (std::find(LABELS.begin(), LABELS.end(), label) != LABELS.end()) {
            chip.emplace(GpioChip(std::move(fd)));
            return 0;
        }
    }
    return unopened ? unopened : ENOENT;
}

int GpioChip::request(unsigned offset, const LineSettings& settings, Line& line) const
{
    gpio_v2_line_request request{};
    request.offsets[0] = offset;
    request.num_lines = 1;
    request.config = config_of(settings);
    name_consumer(request.consumer);
    if (ioctl(fd_.get(), GPIO_V2_GET_LINE_IOCTL, &request) < 0)
        return errno;
    line.fd_ = posix::UniqueFd(request.fd);
    line.settings_ = settings;
    return 0;
}

int GpioChip::info(unsigned offset, LineInfo& info) const
{
    gpio_v2_line_info raw{};
    raw.offset = offset;
    if (ioctl(fd_.get(), GPIO_V2_GET_LINEINFO_IOCTL, &raw) < 0)
        return errno;
    info.name.assign(raw.name, strnlen(raw.name, sizeof raw.name));
    info.consumer.assign(raw.consumer, strnlen(raw.consumer, sizeof raw.consumer));
    info.used = (raw.flags & GPIO_V2_LINE_FLAG_USED) != 0;
    info.direction = (raw.flags & GPIO_V2_LINE_FLAG_OUTPUT) ? Direction::Output : Direction::Input;
    info.bias.reset();
    if (raw.flags & GPIO_V2_LINE_FLAG_BIAS_PULL_UP)
        info.bias = Bias::PullUp;
    else if (raw.flags & GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN)
        info.bias = Bias::PullDown;
    else if (raw.flags & GPIO_V2_LINE_FLAG_BIAS_DISABLED)
        info.bias = Bias::Disabled;
    return 0;
}

}  // namespace cdev
