// SPDX-License-Identifier: GPL-3.0-or-later
// The one way into the board's test programs: a table of named cases, the
// program's one argument choosing which runs; anything else a usage line and
// EX_USAGE's status, 64.
#pragma once

#include <cstdio>
#include <cstring>
#include <span>

namespace boardtest {

struct ProgramCase {
    const char* name;
    int (*run)();
};

inline int run_named_case(const char* program, std::span<const ProgramCase> cases, int argc, char** argv)
{
    for (const ProgramCase& c : cases)
        if (argc == 2 && std::strcmp(argv[1], c.name) == 0)
            return c.run();
    std::fprintf(stderr, "usage: %s CASE\n", program);
    return 64;
}

}  // namespace boardtest
