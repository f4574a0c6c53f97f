// SPDX-License-Identifier: GPL-3.0-or-later
// The real-library programs as the Pi gets them: 32-bit ARM code that passes
// floating-point values in VFP registers, as Raspberry Pi OS's armhf
// libraries do, with the bcm2835 library linked into gyro_rate.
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

TEST(RealLibraryPrograms, AreThirtyTwoBitArmWithHardFloatCalls)
{
    for (const auto& file : real_programs()) {
        SCOPED_TRACE(file);
        auto header = readelf_fields("-h", file);
        EXPECT_EQ(header["Class"], "ELF32");
        EXPECT_EQ(header["Machine"], "ARM");
        EXPECT_NE(header["Flags"].find("hard-float ABI"), std::string::npos) << header["Flags"];
        auto attributes = readelf_fields("-A", file);
        EXPECT_EQ(attributes["Tag_ABI_VFP_args"], "VFP registers");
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
