// SPDX-License-Identifier: GPL-3.0-or-later
// The programs as the Pi gets them (the packed ones, and the classic key_led
// and buz_sweep, which no package holds): code for the instruction set and
// calling convention of the build's Pis, load segments that every kernel of
// that OS can map, and each classic program's library linked in. The ARMv6 build is
// for every 32-bit Pi, down to the BCM2835's ARM1176JZF-S: nothing newer
// than ARMv6 and VFPv2, and no library of the Pi loaded at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "program_runner.h"

namespace {

// readelf's "  Name: value" lines, by name.
std::map<std::string, std::string> readelf_fields(const std::string& options, const std::string& file)
{
    std::map<std::string, std::string> fields;
    std::istringstream lines(boardtest::host_output("readelf " + options + " '" + file + "'"));
    for (std::string line; std::getline(lines, line);) {
        auto colon = line.find(':');
        auto name_at = line.find_first_not_of(' ');
        auto value_at = line.find_first_not_of(' ', colon + 1);
        if (colon == std::string::npos || value_at == std::string::npos)
            continue;
        fields[line.substr(name_at, colon - name_at)] = line.substr(value_at);
    }
    return fields;
}

std::vector<std::string> pi_programs()
{
    std::vector<std::string> files;
    std::istringstream list(PI_PROGRAM_FILES);
    for (std::string file; std::getline(list, file, ',');)
        files.push_back(file);
    return files;
}

struct Target {
    std::string_view triplet;
    const char* elf_class;
    const char* machine;
    bool vfp_calls;            // armhf's hard-float calling convention, as the Pi's libraries use
    bool armv6;                // the ARM1176JZF-S runs it: ARMv6 at most, no Thumb-2, VFPv2 at most
    const char* loader;        // the program interpreter; empty when static, loading no library of the Pi
    unsigned long page_align;  // the largest page of the kernels that run it
};

// 32-bit programs run on kernels with 4 KiB pages; a 64-bit OS may run a
// 16 KiB (Pi 5) or 64 KiB page kernel.
constexpr Target TARGETS[] = {
    {"arm-linux-gnueabihf", "ELF32", "ARM", true, false, "/lib/ld-linux-armhf.so.3", 4 * 1024},
    {"arm-linux-gnueabi", "ELF32", "ARM", false, true, "", 4 * 1024},
    {"aarch64-linux-gnu", "ELF64", "AArch64", false, false, "/lib/ld-linux-aarch64.so.1", 64 * 1024},
};

const Target& target()
{
    const auto* found = std::find_if(std::begin(TARGETS), std::end(TARGETS),
                                     [](const Target& t) { return t.triplet == TARGET_TRIPLET; });
    if (found == std::end(TARGETS))
        throw std::runtime_error("no expectations for the target " TARGET_TRIPLET);
    return *found;
}

// The ARMv6 build's tags, which the linker raises to the newest of what it
// links, the C and C++ libraries included.
void expect_runs_on_the_arm1176(const std::string& file)
{
    const std::set<std::string> up_to_armv6{"v4", "v4T", "v5T", "v5TE", "v5TEJ", "v6", "v6K", "v6KZ"};
    const std::set<std::string> up_to_vfpv2{"VFPv1", "VFPv2"};
    auto attributes = readelf_fields("-A", file);
    EXPECT_EQ(up_to_armv6.count(attributes["Tag_CPU_arch"]), 1u) << attributes["Tag_CPU_arch"];
    EXPECT_NE(attributes["Tag_THUMB_ISA_use"], "Thumb-2");
    EXPECT_EQ(up_to_vfpv2.count(attributes["Tag_FP_arch"]), 1u) << attributes["Tag_FP_arch"];
    EXPECT_EQ(attributes.count("Tag_Advanced_SIMD_arch"), 0u) << attributes["Tag_Advanced_SIMD_arch"];
}

TEST(ShippedPrograms, AreBuiltForThePisInstructionSetAndCallingConvention)
{
    for (const auto& file : pi_programs()) {
        SCOPED_TRACE(file);
        auto header = readelf_fields("-h", file);
        EXPECT_EQ(header["Class"], target().elf_class);
        EXPECT_EQ(header["Machine"], target().machine);
        if (target().vfp_calls) {
            EXPECT_NE(header["Flags"].find("hard-float ABI"), std::string::npos) << header["Flags"];
            EXPECT_EQ(readelf_fields("-A", file)["Tag_ABI_VFP_args"], "VFP registers");
        }
        if (target().armv6)
            expect_runs_on_the_arm1176(file);
    }
}

TEST(ShippedPrograms, NeedTheirTargetsLoaderOrNone)
{
    for (const auto& file : pi_programs()) {
        SCOPED_TRACE(file);
        std::string loader;
        bool dynamic = false;
        std::istringstream headers(boardtest::host_output("readelf -W -l '" + file + "'"));
        const std::string request = "[Requesting program interpreter: ";
        for (std::string line; std::getline(headers, line);) {
            if (auto at = line.find(request); at != std::string::npos)
                loader = line.substr(at + request.size(), line.rfind(']') - at - request.size());
            dynamic = dynamic || line.find(" DYNAMIC ") != std::string::npos;
        }
        EXPECT_EQ(loader, target().loader);
        EXPECT_EQ(dynamic, !loader.empty()) << "a dynamic section goes with a loader";
    }
}

TEST(ShippedPrograms, LoadSegmentsAreAlignedForEveryPageSizeOfTheirKernels)
{
    for (const auto& file : pi_programs()) {
        SCOPED_TRACE(file);
        int segments = 0;
        std::istringstream headers(boardtest::host_output("readelf -W -l '" + file + "'"));
        for (std::string line; std::getline(headers, line);) {
            std::istringstream words(line);
            std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
            // Type Offset VirtAddr PhysAddr FileSiz MemSiz Flg... Align
            if (w.empty() || w[0] != "LOAD")
                continue;
            segments++;
            EXPECT_GE(std::stoul(w.back(), nullptr, 16), target().page_align) << line;
        }
        EXPECT_GT(segments, 0);
    }
}

TEST(ShippedPrograms, ClassicProgramsCarryTheirLibrary)
{
    struct Case {
        const char* file;
        const char* symbol;   // one the program calls, defined in the program itself
        const char* library;  // which no dynamic entry may name
    };
    const Case cases[] = {
        {GYRO_RATE_HW_FILE, "bcm2835_init", "libbcm2835"},
        {KEY_LED_HW_FILE, "wiringPiSetup", "libwiringPi"},
        {BUZ_SWEEP_HW_FILE, "softPwmCreate", "libwiringPi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        bool defined = false;
        std::istringstream symbols(boardtest::host_output(std::string("readelf -W -s '") + c.file + "'"));
        for (std::string line; std::getline(symbols, line);) {
            std::istringstream words(line);
            std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
            // Num: Value Size Type Bind Vis Ndx Name
            if (w.size() == 8 && w[7] == c.symbol)
                defined = defined || w[6] != "UND";
        }
        EXPECT_TRUE(defined) << c.symbol << " is not defined";
        for (const auto& [name, value] : readelf_fields("-d", c.file))
            EXPECT_EQ(value.find(c.library), std::string::npos) << name << ": " << value;
    }
}

}  // namespace
