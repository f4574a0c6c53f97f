// SPDX-License-Identifier: GPL-3.0-or-later
// w1_temp as a user meets it: the real binary reading its real sysfs path, with a
// tree of sample sensors mounted over /sys/devices in a private mount namespace.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/wiring.h"
#include "program_runner.h"

namespace {

namespace fs = std::filesystem;
using boardtest::Run;

const std::string kSerial{board::W1_SERIAL_SUFFIX};
const std::string kKernelFirstLine = "72 01 4b 46 7f ff 0c 10 c6 : crc=c6 YES\n";

// A report as the kernel's thermometer driver wrote it, kept under tests/fixtures/w1;
// kernelvm/tests/guest/w1_temp.sh shows the kernel's driver writing each byte for byte, all but
// report-crc-failed.txt, which only kernels before 6.1 wrote.
std::string fixture(const std::string& name)
{
    const fs::path path = fs::path(W1_FIXTURES) / name;
    if (!fs::is_regular_file(path))
        throw std::runtime_error("missing fixture " + path.string());
    return boardtest::read_file(path);
}

// Stands in for /sys/devices: sensors on the first bus master.
class SensorTree {
public:
    // The directory of sensor 28-00000<serial>.
    fs::path sensor(const std::string& serial) const
    {
        fs::path dir = root_.path() / "w1_bus_master1" / ("28-00000" + serial);
        fs::create_directories(dir);
        return dir;
    }

    void add(const std::string& serial, const std::string& report) const
    {
        boardtest::write_file(sensor(serial) / "w1_slave", report);
    }

    const fs::path& root() const { return root_.path(); }

    Run read(std::vector<std::string> args) const
    {
        boardtest::Launch launch;
        launch.args = std::move(args);
        launch.wrapper = {"bash", W1_SENSORS_SCRIPT, root_.path().string(), "--"};
        Run run = boardtest::run(boardtest::program("w1_temp"), launch);
        // The script's own status: the program never ran, so nothing was tested.
        if (run.status == 125)
            throw std::runtime_error("the sensor tree could not be put in place: " + run.err);
        return run;
    }

private:
    boardtest::TempDir root_;
};

Run read_report(const std::string& report)
{
    SensorTree tree;
    tree.add(kSerial, report);
    return tree.read({kSerial});
}

void expect_run(const Run& run, const std::string& out, const std::string& err, int status)
{
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(run.status, status);
}

TEST(W1Temp, PrintsTheReadingInDegreesWithThreeDecimals)
{
    struct Case {
        std::string report;
        std::string printed;
    };
    const std::vector<Case> cases = {
        {fixture("report-23125.txt"), "23.125"},
        {fixture("report-23062.txt"), "23.062"},
        {"t=5\n", "0.005"},
        {fixture("report-0.txt"), "0.000"},
        {fixture("report-minus1062.txt"), "-1.062"},
        {fixture("report-minus500.txt"), "-0.500"},
        {fixture("report-85000.txt"), "85.000"},
        {"t=2147483647\n", "2147483.647"},
        {"t=-2147483648\n", "-2147483.648"},
        // Exactly the 100 bytes read, the field ending at the last of them.
        {kKernelFirstLine + std::string(53, ' ') + "t=23125", "23.125"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        expect_run(read_report(c.report), "temperature is " + c.printed + "\n", "", 0);
    }
}

TEST(W1Temp, RefusesAReportWithoutAUsableReading)
{
    struct Case {
        std::string report;
        std::string error;
    };
    const std::string no_reading = "w1_temp: no temperature in the report\n";
    const std::string too_long = "w1_temp: temperature field longer than 11 characters\n";
    const std::string out_of_range = "w1_temp: temperature outside the 32-bit range\n";
    const std::vector<Case> cases = {
        {fixture("report-crc-failed.txt"), "w1_temp: the sensor's CRC check failed\n"},
        {"", no_reading},
        {kKernelFirstLine, no_reading},
        {kKernelFirstLine + "72 01 4b 46 7f ff 0c 10 c6 t=\n", no_reading},
        {"temp=23125\n", no_reading},
        // The field lies past the 100 bytes read.
        {kKernelFirstLine + std::string(60, ' ') + "t=23125\n", no_reading},
        {"t=123456789012\n", too_long},
        {"t=" + std::string(80, '9') + "\n", too_long},
        {"t=2147483648\n", out_of_range},
        {"t=-2147483649\n", out_of_range},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        expect_run(read_report(c.report), "", c.error, 1);
    }
}

TEST(W1Temp, UsesTheFirstArgumentAsOnePathComponent)
{
    // Every argument below would reach a readable report if it were used as given.
    const std::string serial54(54, 'f');
    const std::string serial55(55, 'f');
    SensorTree tree;
    tree.add(kSerial, fixture("report-23125.txt"));
    tree.add(serial54, fixture("report-23062.txt"));
    tree.add(serial55, fixture("report-23125.txt"));
    tree.add("", fixture("report-23125.txt"));

    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string err;
        int status;
    };
    const std::vector<Case> cases = {
        {{kSerial, "0000000", "extra"}, "temperature is 23.125\n", "", 0},
        {{serial54}, "temperature is 23.062\n", "", 0},
        {{serial55}, "", "w1_temp: serial suffix longer than 54 characters\n", 1},
        {{"0000000/../28-00000" + kSerial}, "", "w1_temp: serial suffix must not contain '/'\n", 1},
        {{},
         "",
         "usage: w1_temp SERIAL_SUFFIX (reads /sys/devices/w1_bus_master1/28-00000SERIAL_SUFFIX/w1_slave)\n",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        expect_run(tree.read(c.args), c.out, c.err, c.status);
    }
}

TEST(W1Temp, MissingSensorIsAnOpenError)
{
    SensorTree tree;
    tree.add(kSerial, fixture("report-23125.txt"));
    expect_run(tree.read({"0000000"}), "", "open error: No such file or directory\n", 1);
}

TEST(W1Temp, UnreadableReportIsAReadError)
{
    SensorTree tree;
    fs::create_directory(tree.sensor(kSerial) / "w1_slave");
    expect_run(tree.read({kSerial}), "", "read error: Is a directory\n", 1);
}

TEST(W1Temp, SensorTreeScriptSaysWhyWhenItCannotMount)
{
    const fs::path missing = SensorTree().root();  // removed with its tree
    boardtest::Launch launch;
    launch.args = {kSerial};
    launch.wrapper = {"bash", W1_SENSORS_SCRIPT, missing.string(), "--"};
    boardtest::Run run = boardtest::run(boardtest::program("w1_temp"), launch);
    expect_run(run, "",
               "with-w1-sensors.sh: no directory '" + missing.string() + "' to mount over /sys/devices\n",
               125);
}

}  // namespace
