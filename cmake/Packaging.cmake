# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the programs for the Pi and packs them as two Debian packages, one
# CPack component each, from one configuration:
#   pi-addon-board       the classic-library programs: gyro_rate with bcm2835
#                        linked in, w1_temp, and key_led and buz_sweep where
#                        wiringPi was found;
#   pi-addon-board-cdev  the programs over the kernel's character devices,
#                        and w1_temp; produced once such a program is built.
# Both install the same /usr/bin names, so each conflicts with and replaces
# the other. A plain `cmake --install` installs the classic set; the other is
# `cmake --install <build> --component cdev`. Run-time dependencies come from
# dpkg-shlibdeps (none for the armv6 build's static programs); every program
# carries its manual page.
set(PACKAGE_MAINTAINER "Pi add-on board developers <maintainers@pi-addon-board.invalid>"
    CACHE STRING "Maintainer of the Debian packages, as \"Name <address>\"")

set(REAL_PROGRAMS gyro_rate_hw w1_temp)
foreach(program IN ITEMS key_led_hw buz_sweep_hw)
  if(TARGET ${program})
    list(APPEND REAL_PROGRAMS ${program})
  endif()
endforeach()
set(CDEV_PROGRAMS)
foreach(program IN ITEMS gyro_rate_cdev key_led_cdev buz_sweep_cdev)
  if(TARGET ${program})
    list(APPEND CDEV_PROGRAMS ${program})
  endif()
endforeach()

# The package description's line for each program, by installed name.
set(ABOUT_gyro_rate "gyro_rate: rates of turn of an L3G4200D gyroscope on SPI0")
set(ABOUT_w1_temp "w1_temp: temperature of a DS18B20 thermometer on the 1-Wire bus")
set(ABOUT_key_led "key_led: four keys, each lighting its own LED")
set(ABOUT_buz_sweep "buz_sweep: a falling chirp on a buzzer")

# Compressed without a name or time stamp, so that a package is reproducible.
function(gzip_file source output)
  add_custom_command(OUTPUT ${output}
                     COMMAND gzip -9n -c ${source} > ${output}
                     DEPENDS ${source})
endfunction()

set(package_docs ${CMAKE_BINARY_DIR}/package-docs)
file(MAKE_DIRECTORY ${package_docs}/man)
# One page a program, in man/, for both builds.
set(MAN_PAGES gyro_rate w1_temp key_led buz_sweep)
set(man_pages)
foreach(page IN LISTS MAN_PAGES)
  gzip_file(${PROJECT_SOURCE_DIR}/man/${page}.1 ${package_docs}/man/${page}.1.gz)
  list(APPEND man_pages ${package_docs}/man/${page}.1.gz)
endforeach()
gzip_file(${PROJECT_SOURCE_DIR}/packaging/changelog ${package_docs}/changelog.gz)

add_custom_target(package_docs ALL DEPENDS ${man_pages} ${package_docs}/changelog.gz)

# The changelog's newest entry is the version packed.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog changelog_top LIMIT_COUNT 1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog)
if(NOT changelog_top MATCHES "^pi-addon-board \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins \"${changelog_top}\": "
                      "give version ${PROJECT_VERSION} an entry at its top")
endif()

# package_component(COMPONENT PACKAGE COPYRIGHT_PARTS parts... PROGRAMS targets...)
# Installs the programs and their manual pages as one component, with the
# package's copyright file (its parts joined) and changelog, and sets
# PACKAGE_PROGRAMS to the description's lines for the programs.
function(package_component component package)
  cmake_parse_arguments(ARG "" "" "COPYRIGHT_PARTS;PROGRAMS" ${ARGN})
  set(only_by_name)
  if(NOT component STREQUAL "classic")
    set(only_by_name EXCLUDE_FROM_ALL)
  endif()

  set(copyright "")
  foreach(part IN LISTS ARG_COPYRIGHT_PARTS)
    file(READ ${PROJECT_SOURCE_DIR}/packaging/${part} text)
    string(APPEND copyright "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/${part})
  endforeach()
  file(WRITE ${package_docs}/${component}/copyright "${copyright}")
  install(FILES ${package_docs}/${component}/copyright ${package_docs}/changelog.gz
          DESTINATION share/doc/${package} COMPONENT ${component} ${only_by_name})

  set(about "")
  set(overrides "")
  foreach(target IN LISTS ARG_PROGRAMS)
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
      set(name ${target})
    endif()
    if(NOT name IN_LIST MAN_PAGES OR NOT DEFINED ABOUT_${name})
      message(FATAL_ERROR "${package} installs ${name}: give it a manual page (man/${name}.1, "
                          "in MAN_PAGES) and a line ABOUT_${name} in cmake/Packaging.cmake")
    endif()
    install(TARGETS ${target} RUNTIME DESTINATION bin COMPONENT ${component} ${only_by_name})
    install(FILES ${package_docs}/man/${name}.1.gz DESTINATION share/man/man1
            COMPONENT ${component} ${only_by_name})
    string(APPEND about "\n  - ${ABOUT_${name}}")
    string(APPEND overrides "# Raspberry Pi OS runs ARMv6 and ARMv7 Pis alike; a static program loads no ARMv7 library.\n"
                            "${package}: statically-linked-binary [usr/bin/${name}]\n")
  endforeach()
  # The armv6 build links every program statically, so that one armhf
  # package runs on every 32-bit Pi; lintian names each such program.
  if(CMAKE_EXE_LINKER_FLAGS MATCHES "(^| )-static( |$)")
    file(WRITE ${package_docs}/${component}/lintian-overrides "${overrides}")
    install(FILES ${package_docs}/${component}/lintian-overrides DESTINATION share/lintian/overrides
            RENAME ${package} COMPONENT ${component} ${only_by_name})
  endif()
  set(PACKAGE_PROGRAMS "${about}" PARENT_SCOPE)
endfunction()

set(CPACK_COMPONENTS_ALL classic)
package_component(classic pi-addon-board COPYRIGHT_PARTS copyright copyright-bcm2835
                  PROGRAMS ${REAL_PROGRAMS})
set(CPACK_DEBIAN_CLASSIC_DESCRIPTION
    "programs for a Raspberry Pi add-on board, over bcm2835 and wiringPi
Console programs for the devices of an add-on board on the Raspberry Pi's
GPIO header:${PACKAGE_PROGRAMS}

The bcm2835 library, linked into gyro_rate, and wiringPi drive the SoC's
registers themselves; gyro_rate needs root.")

if(CDEV_PROGRAMS)
  list(APPEND CPACK_COMPONENTS_ALL cdev)
  package_component(cdev pi-addon-board-cdev COPYRIGHT_PARTS copyright
                    PROGRAMS ${CDEV_PROGRAMS} w1_temp)
  set(CPACK_DEBIAN_CDEV_DESCRIPTION
      "programs for a Raspberry Pi add-on board, over the kernel's devices
Console programs for the devices of an add-on board on the Raspberry Pi's
GPIO header:${PACKAGE_PROGRAMS}

They go through the kernel's GPIO character device and spidev, so they need
no root (members of the groups gpio and spi may run them) and run on every
Pi model. pi-addon-board holds the same programs over the bcm2835 and
wiringPi libraries; the two replace each other.")
  string(APPEND CPACK_DEBIAN_CLASSIC_DESCRIPTION "
pi-addon-board-cdev holds the same programs over the kernel's character
devices; the two replace each other.")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_NAME pi-addon-board)
set(CPACK_PACKAGE_CONTACT "${PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE pi-addon-board)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_CLASSIC_PACKAGE_NAME pi-addon-board)
set(CPACK_DEBIAN_CLASSIC_PACKAGE_CONFLICTS pi-addon-board-cdev)
set(CPACK_DEBIAN_CLASSIC_PACKAGE_REPLACES pi-addon-board-cdev)
set(CPACK_DEBIAN_CDEV_PACKAGE_NAME pi-addon-board-cdev)
set(CPACK_DEBIAN_CDEV_PACKAGE_CONFLICTS pi-addon-board)
set(CPACK_DEBIAN_CDEV_PACKAGE_REPLACES pi-addon-board)
set(CPACK_STRIP_FILES ON)
# cpack would otherwise name the build machine's architecture; the armv6
# build (armel's compiler, static) is for the Pi's armhf userland.
if(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE MATCHES "^arm-linux-gnueabi(hf)?$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
elseif(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE STREQUAL "aarch64-linux-gnu")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
include(CPack)
