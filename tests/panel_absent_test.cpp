// SPDX-License-Identifier: GPL-3.0-or-later
// A build of the board without the panel (a static one) says so when asked
// for it, as a set-up fault, before the program does anything.
#include <gtest/gtest.h>

#include "program_runner.h"

TEST(PanelAbsent, AskingForThePanelIsASetUpFault)
{
    const auto result = boardtest::run(boardtest::program("key_led"), {.env = {"BOARDSIM_PANEL=0"}});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "boardsim: BOARDSIM_PANEL: this build of the simulated board has no panel (it is "
                          "linked statically, and the HTTP library is a shared one)\n");
}
