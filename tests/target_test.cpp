// SPDX-License-Identifier: GPL-3.0-or-later
// The programs as the Pi gets them: code for the Pi's instruction set and
// calling convention (32-bit ARM passing floating-point values in VFP
// registers, as Raspberry Pi OS's armhf libraries do, or 64-bit ARM), load
// segments that every kernel of that OS can map, and the bcm2835 library
// linked into gyro_rate.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <sstream>
#include <string>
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

std::vector<std::string> real_programs()
{
    std::vector<std::string> files;
    std::istringstream list(REAL_PROGRAM_FILES);
    for (std::string file; std::getline(list, file, ',');)
        files.push_back(file);
    return files;
}

struct Target {
    const char* elf_class;
    const char* machine;
    bool vfp_calls;            // the hard-float calling convention of armhf
    unsigned long page_align;  // the largest page of the kernels that run it
};

// This test runs on the target too. 32-bit programs run on kernels with 4 KiB
// pages; a 64-bit OS may run a 16 KiB (Pi 5) or 64 KiB page kernel.
constexpr Target TARGET = sizeof(void*) == 8 ? Target{"ELF64", "AArch64", false, 64 * 1024}
                                             : Target{"ELF32", "ARM", true, 4 * 1024};

TEST(RealLibraryPrograms, AreBuiltForThePisInstructionSetAndCallingConvention)
{
    for (const auto& file : real_programs()) {
        SCOPED_TRACE(file);
        auto header = readelf_fields("-h", file);
        EXPECT_EQ(header["Class"], TARGET.elf_class);
        EXPECT_EQ(header["Machine"], TARGET.machine);
        if (TARGET.vfp_calls) {
            EXPECT_NE(header["Flags"].find("hard-float ABI"), std::string::npos) << header["Flags"];
            EXPECT_EQ(readelf_fields("-A", file)["Tag_ABI_VFP_args"], "VFP registers");
        }
    }
}

TEST(RealLibraryPrograms, LoadSegmentsAreAlignedForEveryPageSizeOfTheirKernels)
{
    for (const auto& file : real_programs()) {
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
            EXPECT_GE(std::stoul(w.back(), nullptr, 16), TARGET.page_align) << line;
        }
        EXPECT_GT(segments, 0);
    }
}

TEST(RealLibraryPrograms, GyroRateCarriesTheBcm2835Library)
{
    const std::string file = GYRO_RATE_HW_FILE;
    bool defined = false;
    std::istringstream symbols(boardtest::host_output("readelf -W -s '" + file + "'"));
    for (std::string line; std::getline(symbols, line);) {
        std::istringstream words(line);
        std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
        // Num: Value Size Type Bind Vis Ndx Name
        if (w.size() == 8 && w[7] == "bcm2835_init")
            defined = defined || w[6] != "UND";
    }
    EXPECT_TRUE(defined) << "bcm2835_init is not defined in " << file;
    for (const auto& [name, value] : readelf_fields("-d", file))
        EXPECT_EQ(value.find("libbcm2835"), std::string::npos) << name << ": " << value;
}

}  // namespace
