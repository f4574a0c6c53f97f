// SPDX-License-Identifier: GPL-3.0-or-later
// The buzzer as the panel's page is sent it: its level, and the tone of its
// last full cycle until two cycles pass without a rising edge. Fed edges at
// the board's time and read back from the panel's event stream, as a page.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "panel.h"
#include "posix/clock.h"

namespace {

using namespace std::chrono_literals;
using boardsim::Panel;

constexpr uint64_t MS = posix::NS_PER_MS;

// The first state the stream sends after connecting.
nlohmann::json first_state(uint16_t port)
{
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const std::string request =
        "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    EXPECT_GT(send(sock, request.data(), request.size(), MSG_NOSIGNAL), 0);
    std::string got;
    char chunk[4096];
    ssize_t n = 0;
    while (got.find("\n\n", got.find("data: ")) == std::string::npos &&
           (n = recv(sock, chunk, sizeof chunk, 0)) > 0)
        got.append(chunk, static_cast<size_t>(n));
    close(sock);
    const size_t data = got.find("data: ");
    EXPECT_NE(data, std::string::npos) << got;
    return nlohmann::json::parse(got.substr(data + 6, got.find('\n', data) - data - 6));
}

class PanelBuzzer : public testing::Test {
protected:
    // The board started three seconds ago, so the edges below lie in its past.
    const uint64_t origin_ns = posix::monotonic_ns() - 3000 * MS;
    Panel panel{0, {.keys = true, .rate = true}, {0, 0, 0}, origin_ns};
    uint64_t now() const { return posix::monotonic_ns() - origin_ns; }
};

TEST_F(PanelBuzzer, ToneIsThatOfTheLastFullCycle)
{
    // 1 Hz, then 2 Hz: rising edges a second apart, then half a second, the
    // last one just now. The tone lasts two cycles more, a second: far longer
    // than a loaded machine takes to start the stream.
    const uint64_t t = now();
    const uint64_t edges[][2] = {{t - 1510 * MS, 1}, {t - 1010 * MS, 0}, {t - 510 * MS, 1},
                                 {t - 260 * MS, 0},  {t - 10 * MS, 1},   {t, 0}};
    for (const auto& [at_ns, level] : edges)
        panel.show_buzzer(level != 0, at_ns);
    const nlohmann::json buzzer = first_state(panel.port())["buzzer"];
    EXPECT_EQ(buzzer["level"], 0);
    EXPECT_EQ(buzzer["hz"], 2);
}

TEST_F(PanelBuzzer, TwoCyclesWithoutARisingEdgeAreSilence)
{
    const uint64_t t = now();
    panel.show_buzzer(true, t - 30 * MS);
    panel.show_buzzer(false, t - 29 * MS);
    panel.show_buzzer(true, t - 28 * MS);  // 500 Hz, ended 28 ms ago; the pin stays high
    const nlohmann::json buzzer = first_state(panel.port())["buzzer"];
    EXPECT_EQ(buzzer["level"], 1);
    EXPECT_EQ(buzzer["hz"], 0);
}

TEST_F(PanelBuzzer, ALevelHeldIsNoTone)
{
    panel.show_buzzer(true, now());
    const nlohmann::json buzzer = first_state(panel.port())["buzzer"];
    EXPECT_EQ(buzzer["level"], 1);
    EXPECT_EQ(buzzer["hz"], 0);
}

}  // namespace
