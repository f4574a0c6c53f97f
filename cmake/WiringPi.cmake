# SPDX-License-Identifier: GPL-3.0-or-later
# wiringPi, for key_led and buz_sweep. It is not packaged by Debian: on a Pi it
# is installed from the library's own releases, and where it is installed it
# is found first: every build compiles against its header (the simulated board
# too, so the board keeps its exact signatures), and the packages hold the
# programs linked with it. Elsewhere the project's own declarations
# (wiringpi/include) serve the simulated board and the character-device
# library alike, and every build with the simulated board links the classic
# key_led and buz_sweep (bin/hw, for the register-level board) with the
# library's 2.44 release, built here from the source scripts/setup.sh fetches
# into build/wiringpi-2.44. No package holds those: 2.44 knows no Pi after
# the 3.
#
# wiringPi is free software under the GNU Lesser General Public License,
# version 3 or later (its COPYING.LESSER beside its sources). The classic
# key_led and buz_sweep link it in, statically; they are GPL-3.0-or-later
# with their whole source here, so whoever has one can rebuild it with a
# changed library, as that licence asks.
find_path(WIRINGPI_INCLUDE_DIR wiringPi.h)
find_library(WIRINGPI_LIBRARY wiringPi)

add_library(wiringpi_headers INTERFACE)
if(WIRINGPI_INCLUDE_DIR AND WIRINGPI_LIBRARY)
  set(WIRINGPI_INSTALLED TRUE)
  set(WIRINGPI_FOUND TRUE)
  target_include_directories(wiringpi_headers SYSTEM INTERFACE ${WIRINGPI_INCLUDE_DIR})
  add_library(wiringpi_real INTERFACE)
  target_link_libraries(wiringpi_real INTERFACE wiringpi_headers ${WIRINGPI_LIBRARY})
elseif(BOARD_SIM)
  set(WIRINGPI_INSTALLED FALSE)
  set(WIRINGPI_FOUND TRUE)
  target_include_directories(wiringpi_headers INTERFACE ${CMAKE_SOURCE_DIR}/wiringpi/include)

  get_filename_component(WIRINGPI_RELEASE_DIR ${CMAKE_CURRENT_LIST_DIR}/../build/wiringpi-2.44 ABSOLUTE)
  if(NOT EXISTS ${WIRINGPI_RELEASE_DIR}/integrity)
    message(FATAL_ERROR "wiringPi 2.44's source is not in ${WIRINGPI_RELEASE_DIR}: run scripts/setup.sh "
                        "with this preset's set (sim for sim, sim-asan, bench; armhf, armv6, arm64, fuzz)")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${WIRINGPI_RELEASE_DIR}/integrity)
  enable_language(C)
  # The parts the two programs need, which build alone; its own compile
  # options, as its Makefile gives them, its warnings never made errors.
  set(source ${WIRINGPI_RELEASE_DIR}/wiringPi)
  add_library(wiringpi_2_44 STATIC ${source}/wiringPi.c ${source}/softPwm.c ${source}/softTone.c
                                   ${source}/piHiPri.c ${source}/piThread.c)
  target_compile_definitions(wiringpi_2_44 PRIVATE _GNU_SOURCE)
  target_compile_options(wiringpi_2_44 PRIVATE -Wformat=2 -Wall -Wextra -Winline -Wno-error)
  target_include_directories(wiringpi_2_44 PRIVATE ${source})
  # Its sources give their own static functions the same names.
  set_target_properties(wiringpi_2_44 PROPERTIES UNITY_BUILD OFF)
  # The headers a program includes, in a folder of their own, so that none of
  # the library's other headers can stand in for a system one.
  set(include_dir ${CMAKE_BINARY_DIR}/wiringpi-2.44/include)
  foreach(header IN ITEMS wiringPi.h softPwm.h softTone.h)
    configure_file(${source}/${header} ${include_dir}/${header} COPYONLY)
  endforeach()
  target_include_directories(wiringpi_2_44 SYSTEM INTERFACE ${include_dir})
  target_link_libraries(wiringpi_2_44 PUBLIC Threads::Threads)
  set_target_properties(wiringpi_2_44 PROPERTIES OUTPUT_NAME wiringPi
                                                 ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/wiringpi-2.44/lib)
  add_library(wiringpi_real INTERFACE)
  target_link_libraries(wiringpi_real INTERFACE wiringpi_2_44)
else()
  set(WIRINGPI_INSTALLED FALSE)
  set(WIRINGPI_FOUND FALSE)
  target_include_directories(wiringpi_headers INTERFACE ${CMAKE_SOURCE_DIR}/wiringpi/include)
  message(WARNING "wiringPi is not installed, so key_led and buz_sweep are built only over the GPIO "
                  "character device (bin/cdev), not on wiringPi (bin/hw). For those, install wiringPi "
                  "(libwiringPi and its headers wiringPi.h and softPwm.h, from the library's own release "
                  "packages or built from its source) and configure again.")
endif()

# The project's declarations say what the real header says, for every
# function the programs call: checked by compiling, wherever a real wiringPi
# is linked.
if(WIRINGPI_FOUND)
  add_library(wiringpi_declarations_check OBJECT ${CMAKE_SOURCE_DIR}/wiringpi/declarations_check.cpp)
  target_link_libraries(wiringpi_declarations_check PRIVATE wiringpi_real)
endif()
