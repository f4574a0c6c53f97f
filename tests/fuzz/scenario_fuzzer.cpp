// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: any text given as a scenario is parsed or refused with a
// ScenarioError whose message is one short line of printable ASCII. Anything
// else (another exception, a sanitizer report) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "boardsim/scenario.h"

namespace {

// Messages are bounded whatever the input: quoted text is cut to 80 bytes.
constexpr size_t MAX_MESSAGE = 1024;

bool one_printable_line(std::string_view message)
{
    if (message.empty() || message.size() > MAX_MESSAGE)
        return false;
    for (char c : message)
        if (c < ' ' || c > '~')
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        boardsim::parse_scenario(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const boardsim::ScenarioError& e) {
        if (!one_printable_line(e.what()))
            std::abort();
    }
    return 0;
}
