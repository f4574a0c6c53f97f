# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the programs for the Pi and packs them as two Debian packages, one
# CPack component each, from one configuration:
#   pi-addon-board       the classic-library programs: gyro_rate with bcm2835
#                        linked in, w1_temp, and key_led and buz_sweep where
#                        wiringPi is installed (never those linked with the
#                        2.44 release built here, which knows no newer Pi);
#   pi-addon-board-cdev  the programs over the kernel's character devices,
#                        and w1_temp; produced once such a program is built.
# Both install the same /usr/bin names, so each conflicts with and replaces
# the other. A plain `cmake --install` installs the classic set; the other is
# `cmake --install <build> --component cdev`. Run-time dependencies come from
# dpkg-shlibdeps (none for the armv6 build's static programs); every program
# carries its manual page, whose SEE ALSO names only its own package's pages.
# Every time stamp is the changelog's date, so the packages are reproducible.
#
# The packages' words are the source package's: the descriptions in
# debian/control, debian/copyright and debian/changelog, which
# dpkg-buildpackage packs from the same build (debian/rules).
option(INSTALL_PACKAGE_DOCS "Install each package's copyright file and changelog (debian/rules has debhelper do it)" ON)

set(debian ${PROJECT_SOURCE_DIR}/debian)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${debian}/control ${debian}/copyright
                                                               ${debian}/changelog)
file(READ ${debian}/control debian_control)

# control_field(PACKAGE FIELD OUTPUT): FIELD of PACKAGE's stanza in
# debian/control (PACKAGE "" for the source's), its lines unfolded as dpkg
# shows them: a continuation's first space dropped, a lone "." an empty line.
function(control_field package field output)
  if(package STREQUAL "")
    string(REGEX MATCH "^Source: [^\n]*(\n[^\n]+)*" stanza "${debian_control}")
  else()
    string(REGEX MATCH "\nPackage: ${package}\n[^\n]*(\n[^\n]+)*" stanza "${debian_control}")
  endif()
  string(REGEX MATCH "\n${field}: [^\n]*(\n [^\n]*)*" value "\n${stanza}")
  if(value STREQUAL "")
    message(FATAL_ERROR "debian/control: no ${field} for ${package}")
  endif()
  string(REGEX REPLACE "^\n${field}: " "" value "${value}")
  string(REGEX REPLACE "\n " "\n" value "${value}")
  string(REGEX REPLACE "\n\\.(\n|$)" "\n\\1" value "${value}")
  set(${output} "${value}" PARENT_SCOPE)
endfunction()

control_field("" Maintainer debian_maintainer)
set(PACKAGE_MAINTAINER "${debian_maintainer}"
    CACHE STRING "Maintainer of the Debian packages, as \"Name <address>\"")

set(REAL_PROGRAMS gyro_rate_hw w1_temp)
if(WIRINGPI_INSTALLED)
  list(APPEND REAL_PROGRAMS key_led_hw buz_sweep_hw)
endif()
get_property(CDEV_PROGRAMS GLOBAL PROPERTY CDEV_PROGRAMS)

# Compressed without a name or time stamp, so that a package is reproducible.
function(gzip_file source output)
  add_custom_command(OUTPUT ${output}
                     COMMAND gzip -9n -c ${source} > ${output}
                     DEPENDS ${source})
endfunction()

set(package_docs ${CMAKE_BINARY_DIR}/package-docs)
# One page a program, in man/, for both builds.
set(MAN_PAGES gyro_rate w1_temp key_led buz_sweep)
if(INSTALL_PACKAGE_DOCS)
  gzip_file(${debian}/changelog ${package_docs}/changelog.gz)
  add_custom_target(package_docs ALL DEPENDS ${package_docs}/changelog.gz)
endif()

# The changelog's newest entry is the version packed, and its date every
# time stamp in the packages (unless SOURCE_DATE_EPOCH is set already, as
# dpkg-buildpackage does), so that two runs of cpack give the same files.
file(STRINGS ${debian}/changelog changelog_top LIMIT_COUNT 1)
file(STRINGS ${debian}/changelog changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^pi-addon-board \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "debian/changelog begins \"${changelog_top}\": "
                      "give version ${PROJECT_VERSION} an entry at its top")
endif()
string(REGEX REPLACE "^ -- .*>  " "" changelog_date "${changelog_trailer}")
execute_process(COMMAND date -u -d "${changelog_date}" +%s OUTPUT_VARIABLE PACKAGE_DATE_EPOCH
                RESULT_VARIABLE date_status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT date_status EQUAL 0 OR NOT PACKAGE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "debian/changelog: no date in its newest entry's trailer \"${changelog_trailer}\"")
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

# Each program's line in the descriptions ("  - gyro_rate: ..."), by name.
foreach(package IN ITEMS pi-addon-board pi-addon-board-cdev)
  control_field(${package} Description description)
  string(REGEX MATCHALL "\n - [a-z0-9_]+: [^\n]*" lines "${description}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^\n - ([a-z0-9_]+): .*" "\\1" name "${line}")
    set(ABOUT_${name} "${line}")
  endforeach()
endforeach()

# package_component(COMPONENT PACKAGE PROGRAMS targets...)
# Installs the programs and their manual pages as one component, with the
# package's copyright file and changelog, and sets PACKAGE_PROGRAMS to their
# installed names.
function(package_component component package)
  cmake_parse_arguments(ARG "" "" "PROGRAMS" ${ARGN})
  set(only_by_name)
  if(NOT component STREQUAL "classic")
    set(only_by_name EXCLUDE_FROM_ALL)
  endif()

  if(INSTALL_PACKAGE_DOCS)
    install(FILES ${debian}/copyright ${package_docs}/changelog.gz
            DESTINATION share/doc/${package} COMPONENT ${component} ${only_by_name})
  endif()

  set(names)
  foreach(target IN LISTS ARG_PROGRAMS)
    program_name(${target} name)
    if(NOT name IN_LIST MAN_PAGES OR NOT DEFINED ABOUT_${name})
      message(FATAL_ERROR "${package} installs ${name}: give it a manual page (man/${name}.1, "
                          "in MAN_PAGES) and a line \"  - ${name}: ...\" in a description in debian/control")
    endif()
    list(APPEND names ${name})
  endforeach()

  set(overrides "")
  set(pages)
  foreach(target IN LISTS ARG_PROGRAMS)
    program_name(${target} name)
    install(TARGETS ${target} RUNTIME DESTINATION bin COMPONENT ${component} ${only_by_name})
    package_page(${name} ${component} "${names}")
    install(FILES ${package_docs}/${component}/${name}.1.gz DESTINATION share/man/man1
            COMPONENT ${component} ${only_by_name})
    list(APPEND pages ${package_docs}/${component}/${name}.1.gz)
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
  set(PACKAGE_PROGRAMS "${names}" PARENT_SCOPE)
endfunction()

set(CPACK_COMPONENTS_ALL classic)
# programs_PACKAGE: the names of the programs that PACKAGE holds.
package_component(classic pi-addon-board PROGRAMS ${REAL_PROGRAMS})
set(programs_pi-addon-board ${PACKAGE_PROGRAMS})
set(packages pi-addon-board)
if(CDEV_PROGRAMS)
  list(APPEND CPACK_COMPONENTS_ALL cdev)
  package_component(cdev pi-addon-board-cdev PROGRAMS ${CDEV_PROGRAMS} w1_temp)
  set(programs_pi-addon-board-cdev ${PACKAGE_PROGRAMS})
  list(APPEND packages pi-addon-board-cdev)
endif()

# debian/control describes what Debian builds, where wiringPi is never found.
# A build with it (on a Pi) also packs the classic key_led and buz_sweep, and
# says so in these words, each pair what the classic package's description
# says and what it says instead (the first, the other's too).
set(wiringpi_words)
if(WIRINGPI_INSTALLED)
  set(wiringpi_words "over the bcm2835 library" "over bcm2835 and wiringPi"
                     "so gyro_rate needs root."
                     "so gyro_rate needs root. wiringPi, which key_led and buz_sweep use,
does the same: they need root too.")
endif()

# describe(PACKAGE OUTPUT): the package's description in debian/control, for
# the programs this build packs: its list of programs, what it says the other
# package holds and which libraries those use.
function(describe package output)
  control_field(${package} Description text)
  set(lines "")
  foreach(name IN LISTS programs_${package})
    string(APPEND lines "${ABOUT_${name}}")
  endforeach()
  string(REGEX REPLACE "(\n - [^\n]*)+" "${lines}" text "${text}")
  foreach(other IN LISTS packages)
    set(held "${other} holds [a-z0-9_]+((,[ \n]|[ \n]and[ \n])[a-z0-9_]+)*[ \n]over ")
    if(other STREQUAL package OR NOT text MATCHES "${held}")
      continue()
    endif()
    join_names(names ${programs_${other}})
    string(REGEX REPLACE "[ \n]+" " " said "${CMAKE_MATCH_0}")
    if(NOT said STREQUAL "${other} holds ${names} over ")
      string(REGEX REPLACE "${held}" "${other} holds ${names}\nover " text "${text}")
    endif()
  endforeach()
  set(words ${wiringpi_words})
  while(words)
    list(POP_FRONT words from to)
    if(package STREQUAL "pi-addon-board")
      string(FIND "${text}" "${from}" at)
      if(at EQUAL -1)
        message(FATAL_ERROR "debian/control: the description of ${package} no longer says \"${from}\", "
                            "which cmake/Packaging.cmake rewrites for a build with wiringPi")
      endif()
    endif()
    string(REPLACE "${from}" "${to}" text "${text}")
  endwhile()
  set(${output} "${text}" PARENT_SCOPE)
endfunction()

describe(pi-addon-board CPACK_DEBIAN_CLASSIC_DESCRIPTION)
if(CDEV_PROGRAMS)
  describe(pi-addon-board-cdev CPACK_DEBIAN_CDEV_DESCRIPTION)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_NAME pi-addon-board)
set(CPACK_PACKAGE_CONTACT "${PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE pi-addon-board)
control_field("" Section section)
set(CPACK_DEBIAN_PACKAGE_SECTION ${section})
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
