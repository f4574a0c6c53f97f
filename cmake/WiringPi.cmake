# SPDX-License-Identifier: GPL-3.0-or-later
# wiringPi, for key_led and buz_sweep. It is not packaged by Debian: on a Pi it
# is installed from the library's own releases. Where it is installed, every
# build compiles against its header (the simulated board too, so the board keeps
# its exact signatures); elsewhere the project's own declarations stand in, for
# the simulated board and the character-device library alike.
find_path(WIRINGPI_INCLUDE_DIR wiringPi.h)
find_library(WIRINGPI_LIBRARY wiringPi)

add_library(wiringpi_headers INTERFACE)
if(WIRINGPI_INCLUDE_DIR AND WIRINGPI_LIBRARY)
  set(WIRINGPI_FOUND TRUE)
  target_include_directories(wiringpi_headers SYSTEM INTERFACE ${WIRINGPI_INCLUDE_DIR})
  add_library(wiringpi_real INTERFACE)
  target_link_libraries(wiringpi_real INTERFACE wiringpi_headers ${WIRINGPI_LIBRARY})
else()
  set(WIRINGPI_FOUND FALSE)
  target_include_directories(wiringpi_headers INTERFACE ${CMAKE_SOURCE_DIR}/wiringpi/include)
  if(NOT BOARD_SIM)
    message(WARNING "wiringPi is not installed, so key_led and buz_sweep are built only over the GPIO "
                    "character device (bin/cdev), not on wiringPi (bin/hw). For those, install wiringPi "
                    "(libwiringPi and its headers wiringPi.h and softPwm.h, from the library's own release "
                    "packages or built from its source) and configure again.")
  endif()
endif()
