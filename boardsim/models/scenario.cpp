// SPDX-License-Identifier: GPL-3.0-or-later
#include "boardsim/scenario.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "board/soc.h"
#include "board/wiring.h"

namespace boardsim {
namespace {

constexpr int KEYS = board::count(board::Part::Key);

using nlohmann::json;

// where is the field's path as the file spells it, so it is made printable here.
[[noreturn]] void fault(const std::string& where, const std::string& what)
{
    throw ScenarioError(where.empty() ? what : printable(where) + ": " + what);
}

// A field named "" would leave nothing to read in its path.
std::string field_name(const std::string& name) { return name.empty() ? "\"\"" : name; }

// Builds the document as json::parse would, but keeps the path to the value
// being read, so that a number too large for a double is reported by its
// field, and refuses a field given twice instead of keeping the last.
class DocumentReader final : public json::json_sax_t {
public:
    explicit DocumentReader(json& document) : document_(document) {}

    bool null() override { return place(nullptr); }
    bool boolean(bool value) override { return place(value); }
    bool number_integer(json::number_integer_t value) override { return place(value); }
    bool number_unsigned(json::number_unsigned_t value) override { return place(value); }
    bool number_float(json::number_float_t value, const json::string_t& /*text*/) override
    {
        return place(value);
    }
    bool string(json::string_t& value) override { return place(std::move(value)); }
    bool binary(json::binary_t& value) override { return place(std::move(value)); }
    bool start_object(std::size_t /*elements*/) override { return open(json::object()); }
    bool start_array(std::size_t /*elements*/) override { return open(json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(json::string_t& name) override
    {
        Level& top = open_.back();
        top.key = std::move(name);
        if (top.container->contains(top.key))
            fault(path(), "duplicated field");
        return true;
    }

    bool parse_error(std::size_t /*position*/, const std::string& last_token,
                     const nlohmann::detail::exception& e) override
    {
        constexpr int NUMBER_OVERFLOW = 406;
        if (e.id == NUMBER_OVERFLOW)
            fault(path(), "number out of range");
        // "[json.exception.parse_error.101] parse error at line 1, column 9: ...;
        // last read: '<token>'; ...": the token is the file's text, of any length.
        std::string message = e.what();
        message.erase(0, message.find("] ") + 2);
        const std::string read = "last read: '" + last_token + "'";
        const size_t at = message.find(read);
        if (at == std::string::npos)
            throw ScenarioError("not valid JSON: " + printable(message, std::string::npos));
        throw ScenarioError("not valid JSON: " + printable(message.substr(0, at), std::string::npos) +
                            "last read: '" + printable(last_token) + "'" +
                            printable(message.substr(at + read.size()), std::string::npos));
    }

private:
    struct Level {
        json* container;
        std::string key;  // in an object, the field being read
    };

    bool place(json value)
    {
        add(std::move(value));
        return true;
    }

    json* add(json value)
    {
        if (open_.empty()) {
            document_ = std::move(value);
            return &document_;
        }
        Level& top = open_.back();
        json& slot = top.container->is_object() ? (*top.container)[top.key] : top.container->emplace_back();
        slot = std::move(value);
        return &slot;
    }

    bool open(json container)
    {
        // A scenario nests four deep (gyro.samples[n][axis]); far deeper text
        // is refused before it costs a hundred times its size in memory.
        constexpr size_t MAX_DEPTH = 16;
        if (open_.size() == MAX_DEPTH)
            fault(path(), "nested deeper than " + std::to_string(MAX_DEPTH) + " levels");
        open_.push_back({add(std::move(container)), {}});
        return true;
    }

    bool close()
    {
        open_.pop_back();
        return true;
    }

    // gyro.samples[2][0]: in each open array the element being read is the
    // last one placed, except in the innermost, where it is yet to come.
    std::string path() const
    {
        std::string p;
        for (size_t n = 0; n < open_.size(); n++) {
            const Level& level = open_[n];
            if (level.container->is_object()) {
                p += (n == 0 ? "" : ".") + field_name(level.key);
            } else {
                const size_t placed = level.container->size();
                p += "[" + std::to_string(n + 1 < open_.size() ? placed - 1 : placed) + "]";
            }
        }
        return p;
    }

    json& document_;
    std::vector<Level> open_;
};

json parse_document(std::string_view json_text)
{
    // The parser would take a NUL byte for the end of the text.
    if (const size_t nul = json_text.find('\0'); nul != std::string_view::npos)
        throw ScenarioError("not valid JSON: a NUL byte at byte " + std::to_string(nul + 1));
    json document;
    DocumentReader reader(document);
    json::sax_parse(json_text, &reader);
    return document;
}

void allow_only(const json& object, const std::string& where, std::initializer_list<const char*> known)
{
    if (!object.is_object())
        fault(where, "must be an object");
    for (const auto& [name, value] : object.items()) {
        bool ok = false;
        for (const char* k : known)
            ok = ok || name == k;
        if (!ok)
            fault(where.empty() ? field_name(name) : where + "." + field_name(name), "unknown field");
    }
}

template <typename T> T integer(const json& value, const std::string& where, long long low, long long high)
{
    if (!value.is_number_integer())
        fault(where, "must be an integer");
    bool in_range = value.is_number_unsigned()
                        ? value.get<unsigned long long>() <= static_cast<unsigned long long>(high)
                        : value.get<long long>() >= low && value.get<long long>() <= high;
    if (!in_range)
        fault(where, "out of range " + std::to_string(low) + ".." + std::to_string(high));
    return static_cast<T>(value.get<long long>());
}

double number(const json& value, const std::string& where, double low, double high)
{
    if (!value.is_number())
        fault(where, "must be a number");
    double v = value.get<double>();
    if (!(v >= low && v <= high))
        fault(where, "out of range");
    return v;
}

std::string text(const json& value, const std::string& where)
{
    if (!value.is_string())
        fault(where, "must be a string");
    return value.get<std::string>();
}

// "ok" or "fail".
bool succeeds(const json& value, const std::string& where)
{
    std::string outcome = text(value, where);
    if (outcome != "ok" && outcome != "fail")
        fault(where, "must be \"ok\" or \"fail\"");
    return outcome == "ok";
}

// "ok" or the name of the errno value the call fails with.
int outcome(const json& value, const std::string& where)
{
    static const std::map<std::string, int> names = {
        {"ok", 0},          {"EPERM", EPERM},   {"ENOENT", ENOENT}, {"EIO", EIO},     {"ENXIO", ENXIO},
        {"EAGAIN", EAGAIN}, {"ENOMEM", ENOMEM}, {"EACCES", EACCES}, {"EBUSY", EBUSY}, {"ENODEV", ENODEV},
        {"EINVAL", EINVAL}, {"EMFILE", EMFILE}, {"ENOSYS", ENOSYS},
    };
    auto found = names.find(text(value, where));
    if (found == names.end())
        fault(where, "must be \"ok\" or an errno name such as \"EACCES\"");
    return found->second;
}

void parse_gyro(const json& g, GyroScenario& gyro)
{
    allow_only(g, "gyro", {"present", "miso", "samples", "rate_dps", "noise_dps", "seed"});
    if (g.contains("present")) {
        if (!g["present"].is_boolean())
            fault("gyro.present", "must be true or false");
        gyro.present = g["present"].get<bool>();
    }
    if (g.contains("miso")) {
        gyro.miso = integer<uint8_t>(g["miso"], "gyro.miso", 0, 255);
        if (gyro.miso != 0 && gyro.miso != 255)
            fault("gyro.miso", "must be 0 or 255");
    }
    if (g.contains("samples")) {
        if (g.contains("rate_dps") || g.contains("noise_dps"))
            fault("gyro.samples", "cannot be given with rate_dps or noise_dps");
        const json& list = g["samples"];
        if (!list.is_array() || list.empty())
            fault("gyro.samples", "must be a non-empty list of [x, y, z]");
        for (size_t n = 0; n < list.size(); n++) {
            std::string where = "gyro.samples[" + std::to_string(n) + "]";
            if (!list[n].is_array() || list[n].size() != 3)
                fault(where, "must be [x, y, z]");
            std::array<int16_t, 3> s{};
            for (int axis = 0; axis < 3; axis++)
                s[axis] = integer<int16_t>(list[n][axis], where, -32768, 32767);
            gyro.samples.push_back(s);
        }
    }
    if (g.contains("rate_dps")) {
        const json& r = g["rate_dps"];
        if (!r.is_array() || r.size() != 3)
            fault("gyro.rate_dps", "must be [x, y, z]");
        for (int axis = 0; axis < 3; axis++)
            gyro.rate_dps[axis] = number(r[axis], "gyro.rate_dps", -2000, 2000);
    }
    if (g.contains("noise_dps"))
        gyro.noise_dps = number(g["noise_dps"], "gyro.noise_dps", 0, 100);
    if (g.contains("seed"))
        gyro.seed = integer<uint32_t>(g["seed"], "gyro.seed", 0, UINT32_MAX);
}

void parse_keys(const json& list, std::vector<KeyPress>& keys)
{
    if (!list.is_array())
        fault("keys", "must be a list");
    for (size_t n = 0; n < list.size(); n++) {
        std::string where = "keys[" + std::to_string(n) + "]";
        const json& k = list[n];
        allow_only(k, where, {"key", "down_ms", "up_ms"});
        if (!k.contains("key") || !k.contains("down_ms") || !k.contains("up_ms"))
            fault(where, "needs key, down_ms and up_ms");
        KeyPress press{integer<int>(k["key"], where + ".key", 0, KEYS - 1),
                       integer<uint64_t>(k["down_ms"], where + ".down_ms", 0, MAX_SCENARIO_MS),
                       integer<uint64_t>(k["up_ms"], where + ".up_ms", 0, MAX_SCENARIO_MS)};
        if (press.up_ms <= press.down_ms)
            fault(where, "up_ms must be later than down_ms");
        keys.push_back(press);
    }
}

}  // namespace

Scenario parse_scenario(std::string_view json_text)
{
    const json root = parse_document(json_text);
    allow_only(root, "", {"clock", "end_ms", "soc", "bcm2835", "gyro", "keys", "wiringpi"});

    Scenario s;
    if (root.contains("clock")) {
        std::string clock = text(root["clock"], "clock");
        if (clock == "virtual")
            s.clock = ClockKind::Virtual;
        else if (clock != "real")
            fault("clock", "must be \"virtual\" or \"real\"");
    }
    if (root.contains("end_ms"))
        s.end_ms = integer<uint64_t>(root["end_ms"], "end_ms", 0, MAX_SCENARIO_MS);
    if (root.contains("soc")) {
        s.soc = text(root["soc"], "soc");
        if (!board::find_soc(s.soc)) {
            std::string names;
            for (const board::Soc& soc : board::SOCS)
                names += (names.empty() ? "\"" : ", \"") + std::string(soc.name) + "\"";
            fault("soc", "must be one of " + names);
        }
    }
    if (root.contains("bcm2835")) {
        const json& b = root["bcm2835"];
        allow_only(b, "bcm2835", {"init", "spi_begin"});
        if (b.contains("init"))
            s.bcm2835_init_ok = succeeds(b["init"], "bcm2835.init");
        if (b.contains("spi_begin"))
            s.bcm2835_spi_begin_ok = succeeds(b["spi_begin"], "bcm2835.spi_begin");
    }
    if (root.contains("gyro"))
        parse_gyro(root["gyro"], s.gyro);
    if (root.contains("keys"))
        parse_keys(root["keys"], s.keys);
    if (root.contains("wiringpi")) {
        const json& w = root["wiringpi"];
        allow_only(w, "wiringpi", {"setup", "softpwm"});
        if (w.contains("setup"))
            s.wiringpi_setup_errno = outcome(w["setup"], "wiringpi.setup");
        if (w.contains("softpwm"))
            s.softpwm_errno = outcome(w["softpwm"], "wiringpi.softpwm");
    }
    return s;
}

Scenario read_scenario_file(const char* path)
{
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    const std::unique_ptr<std::FILE, Closer> file(std::fopen(path, "rb"));
    if (!file)
        throw ScenarioError(std::string("cannot read: ") + std::strerror(errno));
    std::string text;
    std::array<char, 65536> chunk{};
    while (text.size() <= MAX_SCENARIO_BYTES) {
        const size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get());
        text.append(chunk.data(), got);
        // A short read has set one of them.
        if (std::feof(file.get()) || std::ferror(file.get()))
            break;
    }
    if (std::ferror(file.get()))
        throw ScenarioError(std::string("cannot read: ") + std::strerror(errno));
    if (text.size() > MAX_SCENARIO_BYTES)
        throw ScenarioError("larger than " + std::to_string(MAX_SCENARIO_BYTES >> 20) +
                            " MiB, the most a scenario may be");
    return parse_scenario(text);
}

std::string printable(std::string_view text, size_t max_bytes)
{
    std::string out;
    const auto put = [&out](std::string_view part) {
        for (const char c : part) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '\\') {
                out += "\\\\";
            } else if (byte >= 0x20 && byte < 0x7F) {
                out += c;
            } else {
                std::array<char, 5> escaped{};
                std::snprintf(escaped.data(), escaped.size(), "\\x%02X", byte);
                out += escaped.data();
            }
        }
    };
    if (text.size() <= max_bytes) {
        put(text);
    } else {
        put(text.substr(0, max_bytes / 2));
        out += "...";
        put(text.substr(text.size() - max_bytes / 2));
    }
    return out;
}

Scenario builtin_scenario()
{
    Scenario s;
    s.gyro.rate_dps = {0.6, -0.4, 0.25};
    s.gyro.noise_dps = 0.05;
    return s;
}

}  // namespace boardsim
