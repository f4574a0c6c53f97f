// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's HTTP side, with cpp-httplib: the page, a stream of server-sent
// events with the board's state, and the two things a page may send.
#include <httplib.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "panel.h"

namespace boardsim {

extern const char PANEL_PAGE[];

namespace {

// A page refreshes a key it holds more often than this; a page that has
// gone (closed, crashed, asleep in the background) lets go of it.
constexpr uint64_t KEY_HOLD_NS = 600'000'000;
// How often a stream looks for changes: well inside the 100 ms a change may
// take to reach the page.
constexpr auto STREAM_TICK = std::chrono::milliseconds(20);
// Silence on a stream this long sends a comment, so a page that has gone is
// found out by a failed write.
constexpr auto STREAM_KEEPALIVE = std::chrono::seconds(1);
// A page whose socket takes nothing for this long has stopped reading.
constexpr time_t WRITE_TIMEOUT_S = 1;
// Loopback requests arrive whole at once; a connection that sends nothing
// soon is not kept, so the panel ends quickly with the program.
constexpr time_t READ_TIMEOUT_US = 200'000;
// A small send buffer (updates are a few hundred bytes): a page that stops
// reading fills it within a second or two and is dropped, instead of the
// kernel queueing for it.
constexpr int SEND_BUFFER_BYTES = 4096;
// Streams are held by worker threads; two are always left for the page
// itself and for presses.
constexpr int WORKERS = 6;
constexpr int MAX_STREAMS = WORKERS - 2;

// The names of the panel's own address: the address itself, and the name
// every system gives the loopback address, which browsers resolve only there.
constexpr std::array<const char*, 2> OWN_NAMES = {PANEL_HOST, "localhost"};

// Only SO_REUSEADDR: the library's default SO_REUSEPORT would let a second
// board share the port, and take half of the first one's connections.
void panel_socket_options(int sock)
{
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &SEND_BUFFER_BYTES, sizeof SEND_BUFFER_BYTES);
}

void refuse(httplib::Response& res, int status, const std::string& why)
{
    res.status = status;
    res.set_content(why + "\n", "text/plain; charset=utf-8");
}

// A whole decimal number, finite; nothing else.
std::optional<double> parse_number(const std::string& text)
{
    if (text.empty() || text.size() > 32)
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace

struct Panel::Serving {
    Serving(Panel& shown, uint16_t requested_port);
    ~Serving();
    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;

    // name:port, as Host names the panel.
    std::string own_host(const char* name) const;
    bool allowed(const httplib::Request& req) const;
    void serve_events(httplib::Response& res);
    void take_key(const httplib::Request& req, httplib::Response& res);
    void take_rate(const httplib::Request& req, httplib::Response& res);

    Panel& panel;
    uint16_t port = 0;
    std::atomic<int> streams{0};
    std::atomic<bool> stopping{false};
    std::atomic<bool> listener_ended{false};
    httplib::Server server;
    std::thread listener;
};

Panel::Panel(uint16_t port, Takes takes, const Rates& rate_dps, uint64_t clock_origin_ns)
    : takes_(takes), clock_origin_ns_(clock_origin_ns)
{
    for (int axis = 0; axis < AXES; axis++)
        rate_set_[axis] = rate_dps[axis];
    serving_ = std::make_unique<Serving>(*this, port);
    port_ = serving_->port;
}

Panel::~Panel() = default;

Panel::Serving::Serving(Panel& shown, uint16_t requested_port) : panel(shown)
{
    httplib::Server& s = server;
    // The library takes ownership of the pool it is handed.
    s.new_task_queue = [] { return new httplib::ThreadPool(WORKERS); };
    s.set_socket_options(panel_socket_options);
    s.set_read_timeout(0, READ_TIMEOUT_US);
    s.set_write_timeout(WRITE_TIMEOUT_S, 0);
    s.set_keep_alive_max_count(1);
    s.set_payload_max_length(64);
    s.set_default_headers({
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        // Not framed by another site, which could steer a person's presses.
        {"X-Frame-Options", "DENY"},
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
         "connect-src 'self'; frame-ancestors 'none'"},
    });
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (allowed(req))
            return httplib::Server::HandlerResponse::Unhandled;
        refuse(res, 403,
               "forbidden: the panel answers to " + own_host(OWN_NAMES[0]) + " and " +
                   own_host(OWN_NAMES[1]) + " only");
        return httplib::Server::HandlerResponse::Handled;
    });
    s.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(PANEL_PAGE, "text/html; charset=utf-8");
    });
    s.Get("/events", [this](const httplib::Request&, httplib::Response& res) { serve_events(res); });
    s.Post("/key", [this](const httplib::Request& req, httplib::Response& res) { take_key(req, res); });
    s.Post("/rate", [this](const httplib::Request& req, httplib::Response& res) { take_rate(req, res); });

    const int bound = requested_port == 0
                          ? s.bind_to_any_port(PANEL_HOST)
                          : (s.bind_to_port(PANEL_HOST, requested_port) ? requested_port : -1);
    if (bound < 0) {
        const int error = errno;
        throw PanelError(
            "cannot listen on " + std::string(PANEL_HOST) + ":" + std::to_string(requested_port) +
            (error == EADDRINUSE || error == EACCES ? std::string(": ") + std::strerror(error) : ""));
    }
    port = static_cast<uint16_t>(bound);

    // The program's signals stay the program's: no thread of the panel (they
    // all start from this one) takes them.
    sigset_t all, was;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &was);
    listener = std::thread([this] {
        server.listen_after_bind();
        listener_ended = true;
    });
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
    // A stop before the server runs would be lost, and the listener would
    // wait in accept for ever: a program that ends at once must end.
    while (!server.is_running() && !listener_ended)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
}

Panel::Serving::~Serving()
{
    stopping = true;
    server.stop();
    listener.join();
}

std::string Panel::Serving::own_host(const char* name) const
{
    return std::string(name) + ":" + std::to_string(port);
}

// Host names the panel's own address and port, so a host name rebound to
// 127.0.0.1 gets nowhere; an Origin, which browsers send on every request that
// could change something, names the panel itself, so another site cannot
// press.
bool Panel::Serving::allowed(const httplib::Request& req) const
{
    const auto own = [this](const std::string& host) {
        return std::any_of(OWN_NAMES.begin(), OWN_NAMES.end(),
                           [&](const char* name) { return host == own_host(name); });
    };
    if (req.get_header_value_count("Host") != 1 || !own(req.get_header_value("Host")))
        return false;
    const std::string scheme = "http://";
    const std::string origin = req.get_header_value("Origin");
    const size_t origins = req.get_header_value_count("Origin");
    return origins == 0 || (origins == 1 && origin.starts_with(scheme) && own(origin.substr(scheme.size())));
}

// Server-sent events: the state whenever it changes, looked at every tick.
void Panel::Serving::serve_events(httplib::Response& res)
{
    if (++streams > MAX_STREAMS) {
        streams--;
        refuse(res, 503, "too many pages open");
        return;
    }
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, sent = std::string(),
         quiet = std::chrono::steady_clock::duration()](size_t, httplib::DataSink& sink) mutable {
            if (stopping)
                return false;
            std::string now = panel.snapshot();
            std::string message;
            if (now != sent) {
                message = "data: " + now + "\n\n";
                sent = std::move(now);
                quiet = {};
            } else if ((quiet += STREAM_TICK) >= STREAM_KEEPALIVE) {
                message = ":\n\n";
                quiet = {};
            }
            // A failed write (timed out: the page stopped reading) ends the stream.
            if (!message.empty() && !sink.write(message.data(), message.size()))
                return false;
            std::this_thread::sleep_for(STREAM_TICK);
            return !stopping;
        },
        [this](bool) { streams--; });
}

// POST /key?key=K&down=1 holds key K for a while, refreshed by the page while
// it holds it; down=0 lets go.
void Panel::Serving::take_key(const httplib::Request& req, httplib::Response& res)
{
    if (!panel.takes_.keys)
        return refuse(res, 403, "the scenario presses the keys");
    const std::string key = req.get_param_value("key"), down = req.get_param_value("down");
    if (key.size() != 1 || key[0] < '0' || key[0] >= '0' + KEYS || (down != "0" && down != "1"))
        return refuse(res, 400, "key=0.." + std::to_string(KEYS - 1) + " and down=0 or 1");
    panel.key_until_ns_[key[0] - '0'].store(down == "1" ? panel.board_now_ns() + KEY_HOLD_NS : 0,
                                            std::memory_order_relaxed);
    res.status = 204;
}

// POST /rate?axis=x&dps=D sets the rate about one axis, within the full scale
// the chip is set to.
void Panel::Serving::take_rate(const httplib::Request& req, httplib::Response& res)
{
    if (!panel.takes_.rate)
        return refuse(res, 403, "the scenario gives the gyroscope's samples");
    const std::string axis = req.get_param_value("axis");
    const std::optional<double> dps = parse_number(req.get_param_value("dps"));
    const double full_scale = panel.full_scale_dps_.load(std::memory_order_relaxed);
    if (axis.size() != 1 || axis[0] < 'x' || axis[0] > 'z' || !dps || std::abs(*dps) > full_scale)
        return refuse(res, 400, "axis=x, y or z and dps within the full scale");
    panel.rate_set_[axis[0] - 'x'].store(*dps, std::memory_order_relaxed);
    panel.rate_version_.fetch_add(1, std::memory_order_release);
    res.status = 204;
}

}  // namespace boardsim
