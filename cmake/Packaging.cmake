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
# carries its manual page, whose SEE ALSO names only its own package's pages.
# Every time stamp is the changelog's date, so the packages are reproducible.
set(PACKAGE_MAINTAINER "Pi add-on board developers <maintainers@pi-addon-board.invalid>"
    CACHE STRING "Maintainer of the Debian packages, as \"Name <address>\"")

set(REAL_PROGRAMS gyro_rate_hw w1_temp)
foreach(program IN ITEMS key_led_hw buz_sweep_hw)
  if(TARGET ${program})
    list(APPEND REAL_PROGRAMS ${program})
  endif()
endforeach()
get_property(CDEV_PROGRAMS GLOBAL PROPERTY CDEV_PROGRAMS)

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
# One page a program, in man/, for both builds.
set(MAN_PAGES gyro_rate w1_temp key_led buz_sweep)
gzip_file(${PROJECT_SOURCE_DIR}/packaging/changelog ${package_docs}/changelog.gz)
add_custom_target(package_docs ALL DEPENDS ${package_docs}/changelog.gz)

# The changelog's newest entry is the version packed, and its date every
# time stamp in the packages (unless SOURCE_DATE_EPOCH is set already, as
# dpkg-buildpackage does), so that two runs of cpack give the same files.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog changelog_top LIMIT_COUNT 1)
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog)
if(NOT changelog_top MATCHES "^pi-addon-board \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins \"${changelog_top}\": "
                      "give version ${PROJECT_VERSION} an entry at its top")
endif()
string(REGEX REPLACE "^ -- .*>  " "" changelog_date "${changelog_trailer}")
execute_process(COMMAND date -u -d "${changelog_date}" +%s OUTPUT_VARIABLE PACKAGE_DATE_EPOCH
                RESULT_VARIABLE date_status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT date_status EQUAL 0 OR NOT PACKAGE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "packaging/changelog: no date in its newest entry's trailer \"${changelog_trailer}\"")
endif()
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE} "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${PACKAGE_DATE_EPOCH})
endif()
")

# The page a package installs: its SEE ALSO names only the pages that the
# package holds (pages), in the order man/ gives them.
function(package_page page component pages)
  set(source ${PROJECT_SOURCE_DIR}/man/${page}.1)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  set(heading ".SH \"SEE ALSO\"\n")
  string(FIND "${text}" "${heading}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "man/${page}.1 has no SEE ALSO section")
  endif()
  string(SUBSTRING "${text}" 0 ${at} head)
  string(LENGTH "${heading}" heading_length)
  math(EXPR at "${at} + ${heading_length}")
  string(SUBSTRING "${text}" ${at} -1 see_also)
  string(REGEX MATCHALL "\\.BR [^ \n]+ \\([0-9]\\)" references "${see_also}")
  string(REGEX REPLACE "\\.BR [^ \n]+ \\([0-9]\\),?\n" "" rest "${see_also}")
  if(NOT rest STREQUAL "")
    message(FATAL_ERROR "man/${page}.1: its SEE ALSO holds more than \".BR page (N)\" lines, "
                        "which packaging rewrites for each package")
  endif()
  set(kept "")
  foreach(reference IN LISTS references)
    string(REGEX REPLACE "^\\.BR ([^ ]+) .*" "\\1" name "${reference}")
    if(NOT name IN_LIST MAN_PAGES OR name IN_LIST pages)
      string(APPEND kept "${reference},\n")
    endif()
  endforeach()
  string(REGEX REPLACE ",\n$" "\n" kept "${kept}")
  if(NOT kept STREQUAL "")
    set(kept ".SH \"SEE ALSO\"\n${kept}")
  endif()
  file(WRITE ${package_docs}/${component}/${page}.1 "${head}${kept}")
  gzip_file(${package_docs}/${component}/${page}.1 ${package_docs}/${component}/${page}.1.gz)
endfunction()

function(program_name target output)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(${output} ${name} PARENT_SCOPE)
endfunction()

# "a", "a and b", "a, b and c".
function(join_names output)
  set(text "")
  list(LENGTH ARGN count)
  math(EXPR last "${count} - 1")
  foreach(n RANGE ${last})
    list(GET ARGN ${n} name)
    if(n EQUAL 0)
      set(text ${name})
    elseif(n EQUAL last)
      string(APPEND text " and ${name}")
    else()
      string(APPEND text ", ${name}")
    endif()
  endforeach()
  set(${output} "${text}" PARENT_SCOPE)
endfunction()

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

  set(names)
  foreach(target IN LISTS ARG_PROGRAMS)
    program_name(${target} name)
    if(NOT name IN_LIST MAN_PAGES OR NOT DEFINED ABOUT_${name})
      message(FATAL_ERROR "${package} installs ${name}: give it a manual page (man/${name}.1, "
                          "in MAN_PAGES) and a line ABOUT_${name} in cmake/Packaging.cmake")
    endif()
    list(APPEND names ${name})
  endforeach()

  set(about "")
  set(overrides "")
  set(pages)
  foreach(target IN LISTS ARG_PROGRAMS)
    program_name(${target} name)
    install(TARGETS ${target} RUNTIME DESTINATION bin COMPONENT ${component} ${only_by_name})
    package_page(${name} ${component} "${names}")
    install(FILES ${package_docs}/${component}/${name}.1.gz DESTINATION share/man/man1
            COMPONENT ${component} ${only_by_name})
    list(APPEND pages ${package_docs}/${component}/${name}.1.gz)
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
  add_custom_target(${component}_pages ALL DEPENDS ${pages})
  set(PACKAGE_PROGRAMS "${about}" PARENT_SCOPE)
  join_names(joined ${names})
  set(PACKAGE_NAMES "${joined}" PARENT_SCOPE)
endfunction()

# The classic package names wiringPi only when it holds the programs that
# use it: a build without wiringPi (any cross build) has none.
if(TARGET key_led_hw)
  set(classic_libraries "bcm2835 and wiringPi")
  set(classic_libraries_text "The bcm2835 library, linked into gyro_rate, and wiringPi, which key_led and
buz_sweep use, drive the SoC's registers themselves; the programs need root.")
else()
  set(classic_libraries "the bcm2835 library")
  set(classic_libraries_text "The bcm2835 library, linked into gyro_rate, drives the SoC's registers
itself; gyro_rate needs root.")
endif()
set(CPACK_COMPONENTS_ALL classic)
package_component(classic pi-addon-board COPYRIGHT_PARTS copyright copyright-bcm2835
                  PROGRAMS ${REAL_PROGRAMS})
set(classic_names "${PACKAGE_NAMES}")
set(CPACK_DEBIAN_CLASSIC_DESCRIPTION
    "programs for a Raspberry Pi add-on board, over ${classic_libraries}
Console programs for the devices of an add-on board on the Raspberry Pi's
GPIO header:${PACKAGE_PROGRAMS}

${classic_libraries_text}")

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
Pi model. pi-addon-board holds ${classic_names}
over ${classic_libraries}; the two replace each other.")
  string(APPEND CPACK_DEBIAN_CLASSIC_DESCRIPTION "
pi-addon-board-cdev holds ${PACKAGE_NAMES}
over the kernel's character devices; the two replace each other.")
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
# cpack would otherwise name the build machine's architecture. Every 32-bit
# build is for the Pi's armhf userland, the armv6 one (armel's compiler,
# static) too.
if(PI_ARCH STREQUAL "arm64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
elseif(PI_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
endif()
include(CPack)
