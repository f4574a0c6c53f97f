// SPDX-License-Identifier: GPL-3.0-or-later
// The file-descriptor owner: each descriptor closed once, by its last owner.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <utility>

#include "posix/unique_fd.h"

namespace {

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Both ends of a fresh pipe, each owned.
std::array<posix::UniqueFd, 2> owned_pipe()
{
    std::array<int, 2> ends{-1, -1};
    EXPECT_EQ(pipe2(ends.data(), O_CLOEXEC), 0);
    return {posix::UniqueFd(ends[0]), posix::UniqueFd(ends[1])};
}

TEST(UniqueFd, ClosesItsDescriptorWhenItGoes)
{
    int fd = -1;
    {
        auto [in, out] = owned_pipe();
        fd = in.get();
        ASSERT_TRUE(is_open(fd));
    }
    EXPECT_FALSE(is_open(fd));
}

TEST(UniqueFd, AMoveHandsTheDescriptorOverAndClosesTheOneItReplaces)
{
    auto [in, out] = owned_pipe();
    const int kept = in.get(), replaced = out.get();
    posix::UniqueFd moved(std::move(in));
    EXPECT_FALSE(in);  // NOLINT(bugprone-use-after-move): what a moved-from owner holds is the point
    EXPECT_EQ(moved.get(), kept);
    out = std::move(moved);
    EXPECT_FALSE(is_open(replaced));
    EXPECT_EQ(out.get(), kept);
    EXPECT_TRUE(is_open(kept));
    out.reset();
    EXPECT_FALSE(is_open(kept));
}

TEST(UniqueFd, ReleasedDescriptorIsLeftOpen)
{
    auto [in, out] = owned_pipe();
    const int fd = in.release();
    EXPECT_FALSE(in);
    in.reset();
    EXPECT_TRUE(is_open(fd));
    close(fd);
}

}  // namespace
