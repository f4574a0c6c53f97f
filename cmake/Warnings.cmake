# SPDX-License-Identifier: GPL-3.0-or-later
# The compiler's warnings, for every target of the project from one INTERFACE
# target; scripts/test.sh makes them errors. The project's own code is C++:
# the only C here is a library's (cmake/WiringPi.cmake), built with its own.
option(WARNINGS_AS_ERRORS "Fail the build on any compiler warning" OFF)

set(warnings
  -Wall -Wextra -Wpedantic -Wshadow -Wformat=2 -Wnull-dereference
  # GCC's own; clang (the fuzz preset) has no such options.
  $<$<CXX_COMPILER_ID:GNU>:-Wduplicated-cond -Wduplicated-branches -Wlogical-op>
  $<$<BOOL:${WARNINGS_AS_ERRORS}>:-Werror>)
add_library(compiler_warnings INTERFACE)
target_compile_options(compiler_warnings INTERFACE "$<$<COMPILE_LANGUAGE:CXX>:${warnings}>")
# Every target defined after this point links it.
link_libraries(compiler_warnings)
