// SPDX-License-Identifier: GPL-3.0-or-later
// buzzer_sound: renders the buzzer's pin (wiringPi pin 6) of a simulated board's
// trace (JSON Lines) or waveform (VCD) as a WAV that a person can play, and
// with a third argument a spectrogram PNG drawn by sox.
//
//   buzzer_sound INPUT.jsonl|INPUT.vcd OUT.wav [OUT.png]
//
// From a trace the pin's writes are its levels (microsecond resolution); from
// a waveform its level changes (nanoseconds).
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/wiring.h"

extern char** environ;

namespace {

constexpr int BUZZER_PIN = board::wire(board::Part::Buzzer).wiringpi_pin;

// "WPI6_": the board names each wiringPi pin's signal so, then the parts on it.
std::string buzzer_signal_prefix() { return "WPI" + std::to_string(BUZZER_PIN) + "_"; }
constexpr int WAV_RATE = 48000;
// The pin is box-integrated at this rate, then low-passed and decimated to the
// WAV rate: most of the sweep lies above hearing and would otherwise alias.
constexpr int OVERSAMPLE = 16;
constexpr double FINE_RATE = double{WAV_RATE} * OVERSAMPLE;
constexpr double CUTOFF_HZ = 20000;
constexpr int TAPS = 1023;            // Blackman: about 4 kHz from pass to stop band
constexpr double HIGH_PASS_HZ = 200;  // the resting level is no sound
constexpr double PAD_S = 0.05;        // silence either side
// Fixed, so loudness is comparable between files: a band-limited square wave
// between the pin's levels peaks at about 0.6 of full scale.
constexpr double GAIN = 0.5;

struct Edge {
    uint64_t t_ns;
    int level;
};

std::vector<Edge> edges_from_trace(std::istream& in)
{
    std::vector<Edge> edges;
    for (std::string line; std::getline(in, line);) {
        if (line.empty())
            continue;
        const auto e = nlohmann::json::parse(line);
        if (e.value("ev", "") == "write" && e.value("pin", -1) == BUZZER_PIN)
            edges.push_back({e.at("t_us").get<uint64_t>() * 1000, e.at("level").get<int>() != 0});
    }
    return edges;
}

uint64_t timescale_ns(const std::string& text)
{
    std::istringstream in(text);
    double amount = 0;
    std::string unit;
    in >> amount >> unit;
    const struct {
        const char* unit;
        double ns;
    } units[] = {{"s", 1e9}, {"ms", 1e6}, {"us", 1e3}, {"ns", 1}};
    for (const auto& u : units)
        if (unit == u.unit && amount >= 1)
            return static_cast<uint64_t>(amount * u.ns);
    throw std::runtime_error("unsupported VCD timescale '" + text + "'");
}

std::vector<Edge> edges_from_vcd(std::istream& in)
{
    std::vector<Edge> edges;
    std::string id;
    uint64_t unit_ns = 1, t = 0;
    for (std::string word; in >> word;) {
        if (word == "$timescale") {
            std::string text;
            for (std::string w; in >> w && w != "$end";)
                text += w + " ";
            // "1ns" and "1 ns" alike
            const auto digits = text.find_first_not_of("0123456789. ");
            unit_ns = timescale_ns(text.substr(0, digits) + " " + text.substr(digits));
        } else if (word == "$var") {
            std::string type, width, code, name;
            in >> type >> width >> code >> name;
            if (name.starts_with(buzzer_signal_prefix()))
                id = code;
        } else if (word[0] == '#') {
            t = std::stoull(word.substr(1)) * unit_ns;
        } else if (!id.empty() && word.size() > 1 && word.substr(1) == id) {
            edges.push_back({t, word[0] == '1'});
        }
    }
    if (id.empty())
        throw std::runtime_error("no signal named " + buzzer_signal_prefix() + "... in the waveform");
    return edges;
}

// Windowed sinc, unity gain at DC.
std::vector<double> low_pass()
{
    std::vector<double> h(TAPS);
    const double fc = CUTOFF_HZ / FINE_RATE;
    const int mid = TAPS / 2;
    double sum = 0;
    for (int k = 0; k < TAPS; k++) {
        const double x = k - mid;
        const double sinc =
            x == 0 ? 2 * fc : std::sin(2 * std::numbers::pi * fc * x) / (std::numbers::pi * x);
        const double phase = 2 * std::numbers::pi * k / (TAPS - 1);
        h[k] = sinc * (0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2 * phase));
        sum += h[k];
    }
    for (double& v : h)
        v /= sum;
    return h;
}

// The pin's level, -1 low and +1 high, averaged over each fine sample.
std::vector<double> fine_levels(const std::vector<Edge>& edges, double start_s, size_t count)
{
    std::vector<double> x(count, -1.0);
    int level = 0;
    double from_s = start_s;
    auto fill = [&](double until_s) {
        if (level == 0 || until_s <= from_s)
            return;
        const double a = (from_s - start_s) * FINE_RATE, b = (until_s - start_s) * FINE_RATE;
        for (auto n = static_cast<size_t>(a); n < count && static_cast<double>(n) < b; n++) {
            const double cover =
                std::min(b, static_cast<double>(n) + 1.0) - std::max(a, static_cast<double>(n));
            x[n] += 2 * cover;
        }
    };
    for (const Edge& e : edges) {
        const double t_s = static_cast<double>(e.t_ns) * 1e-9;
        fill(t_s);
        from_s = std::max(from_s, t_s);
        level = e.level;
    }
    fill(start_s + static_cast<double>(count) / FINE_RATE);
    return x;
}

std::vector<double> render(const std::vector<Edge>& edges)
{
    // The span of real changes; a write of the level already there is none.
    int level = 0;
    std::vector<uint64_t> changes;
    for (const Edge& e : edges) {
        if (e.level != level)
            changes.push_back(e.t_ns);
        level = e.level;
    }
    if (changes.empty())
        throw std::runtime_error("pin " + std::to_string(BUZZER_PIN) + " never changes level");
    const double start_s = static_cast<double>(changes.front()) * 1e-9 - PAD_S;
    const double end_s = static_cast<double>(changes.back()) * 1e-9 + PAD_S;
    const auto out_count = static_cast<size_t>((end_s - start_s) * WAV_RATE);

    const std::vector<double> h = low_pass();
    const std::vector<double> x = fine_levels(edges, start_s, out_count * OVERSAMPLE + TAPS);
    const double r = std::exp(-2 * std::numbers::pi * HIGH_PASS_HZ / WAV_RATE);
    std::vector<double> y(out_count);
    double last_in = 0, last_out = 0;
    for (size_t m = 0; m < out_count; m++) {
        double acc = 0;
        for (int k = 0; k < TAPS; k++)
            acc += h[k] * x[m * OVERSAMPLE + static_cast<size_t>(k)];
        if (m == 0)
            last_in = acc;  // the filter starts settled on the resting level
        last_out = acc - last_in + r * last_out;
        last_in = acc;
        y[m] = last_out;
    }
    for (double& v : y)
        v = std::clamp(v * GAIN, -1.0, 1.0);
    return y;
}

template <typename T> void put(std::ostream& out, T value)
{
    for (size_t n = 0; n < sizeof value; n++)
        out.put(static_cast<char>((static_cast<uint64_t>(value) >> (8 * n)) & 0xFF));
}

// 16-bit PCM, mono.
void write_wav(const std::string& path, const std::vector<double>& samples)
{
    std::ofstream out(path, std::ios::binary);
    const auto data_bytes = static_cast<uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    put<uint32_t>(out, 36 + data_bytes);
    out.write("WAVEfmt ", 8);
    put<uint32_t>(out, 16);
    put<uint16_t>(out, 1);  // PCM
    put<uint16_t>(out, 1);  // channels
    put<uint32_t>(out, WAV_RATE);
    put<uint32_t>(out, WAV_RATE * 2);
    put<uint16_t>(out, 2);
    put<uint16_t>(out, 16);
    out.write("data", 4);
    put<uint32_t>(out, data_bytes);
    for (double v : samples)
        put<uint16_t>(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767))));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// A short window (256 points, 5 ms) so a 40 ms chirp shows as a falling line.
// A name that starts with "-" is handed to sox as a path, not an option.
void spectrogram(const std::string& wav, const std::string& png)
{
    const auto path = [](const std::string& name) { return name.starts_with('-') ? "./" + name : name; };
    std::vector<std::string> args = {
        "sox", path(wav), "-n", "spectrogram", "-y", "129",
        "-x",  "800",     "-z", "90",          "-t", "buzzer, wiringPi pin " + std::to_string(BUZZER_PIN),
        "-o",  path(png)};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "sox", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot run sox: install the Debian package sox (scripts/setup.sh sound)");
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("sox could not draw " + png);
}

}  // namespace

constexpr const char* USAGE = "Usage: buzzer_sound [--] INPUT.jsonl|INPUT.vcd OUT.wav [OUT.png]\n"
                              "\n"
                              "Renders the buzzer's pin (wiringPi pin 6) of a simulated board's trace (JSON\n"
                              "Lines) or waveform (VCD) as a 48 kHz WAV, and with OUT.png its spectrogram,\n"
                              "drawn by sox. Names that start with \"-\" come after \"--\".\n";

[[noreturn]] void refuse(const std::string& what)
{
    std::fprintf(stderr, "buzzer_sound: %s (try 'buzzer_sound --help')\n", what.c_str());
    std::exit(2);
}

// The operands INPUT OUT.wav [OUT.png], once -h, --help and "--" are taken.
std::vector<std::string> operands(int argc, char** argv)
{
    std::vector<std::string> names;
    bool options = true;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (options && arg == "--")
            options = false;
        else if (options && (arg == "-h" || arg == "--help")) {
            std::fputs(USAGE, stdout);
            std::exit(0);
        } else if (options && arg.size() > 1 && arg[0] == '-')
            refuse("unknown option '" + arg + "'");
        else
            names.push_back(arg);
    }
    if (names.size() < 2)
        refuse(names.empty() ? "missing INPUT" : "missing OUT.wav");
    if (names.size() > 3)
        refuse("unexpected argument '" + names[3] + "'");
    return names;
}

int main(int argc, char** argv)
{
    const std::vector<std::string> names = operands(argc, argv);
    const std::string& input = names[0];
    try {
        std::ifstream in(input);
        if (!in)
            throw std::runtime_error("cannot read it");
        const auto edges = input.ends_with(".vcd") ? edges_from_vcd(in) : edges_from_trace(in);
        write_wav(names[1], render(edges));
        if (names.size() == 3)
            spectrogram(names[1], names[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "buzzer_sound: %s: %s\n", input.c_str(), e.what());
        return 1;
    }
    return 0;
}
