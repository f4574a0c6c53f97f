// SPDX-License-Identifier: GPL-3.0-or-later
// The register-level board under a user-mode emulator (a cross build's
// tests): the emulator gives its programs no ptrace, so the board cannot
// trace the program and says so before it starts.
#include <gtest/gtest.h>

#include "program_runner.h"

TEST(RegisterBoardUnderTheEmulator, SaysItCannotTraceAndNeverStartsTheProgram)
{
    const auto result =
        boardtest::run(boardtest::program("bcm2835-sim"),
                       {.args = {boardtest::program("hw/gyro_rate")}, .scenario = R"({"clock": "virtual"})"});
    EXPECT_EQ(result.err, "bcm2835-sim: cannot trace the program (ptrace): Function not implemented\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.trace.empty()) << "the program never ran";
}
