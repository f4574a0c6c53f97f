// SPDX-License-Identifier: GPL-3.0-or-later
// The sim suites' regression test over the fuzzer's seed corpus: every file
// goes through the fuzz target (a finding aborts), and a file named valid-*
// must be accepted, one named broken-* refused.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "boardsim/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool accepted(const std::string& text)
{
    try {
        boardsim::parse_scenario(text);
        return true;
    } catch (const boardsim::ScenarioError&) {
        return false;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::filesystem::path> inputs;
    for (int n = 1; n < argc; n++)
        for (const auto& entry : std::filesystem::directory_iterator(argv[n]))
            if (entry.is_regular_file())
                inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::fputs("corpus_runner: no inputs\n", stderr);
        return 1;
    }
    int wrong = 0;
    for (const auto& path : inputs) {
        std::ostringstream read;
        read << std::ifstream(path, std::ios::binary).rdbuf();
        const std::string text = read.str();
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        const std::string name = path.filename().string();
        const bool expect_valid = name.rfind("valid-", 0) == 0;
        if ((expect_valid || name.rfind("broken-", 0) == 0) && accepted(text) != expect_valid) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), expect_valid ? "refused" : "accepted");
            wrong++;
        }
    }
    std::printf("%zu corpus inputs, %d judged wrongly\n", inputs.size(), wrong);
    return wrong == 0 ? 0 : 1;
}
