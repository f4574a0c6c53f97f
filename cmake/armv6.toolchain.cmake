# SPDX-License-Identifier: GPL-3.0-or-later
# The BCM2835's own core, the ARM1176JZF-S (ARMv6, VFPv2, no Thumb-2), with
# Debian's armel cross compiler, whose libraries are ARMv5TE: nothing linked
# in needs more than ARMv6. softfp computes with the VFP but passes floats in
# core registers, as armel's libraries expect. Every program is static, so it
# loads no library of the Pi and runs the same under an armhf or armel
# userland. Tests run under qemu-arm as an ARM1176, which traps any newer
# instruction.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabi)
# PI_ARCH: see armhf.toolchain.cmake
set(PI_ARCH armv6)
set(arm1176_flags "-mcpu=arm1176jzf-s -mfpu=vfp -mfloat-abi=softfp -marm")
set(CMAKE_C_FLAGS_INIT "${arm1176_flags}")
# -Wno-psabi: see armhf.toolchain.cmake
set(CMAKE_CXX_FLAGS_INIT "${arm1176_flags} -Wno-psabi")
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# libbcm2835-dev:armel cannot be installed beside the other architectures'
# copies (they share a manual page that differs), so scripts/setup.sh armv6
# unpacks it here.
get_filename_component(ARMEL_BCM2835_ROOT ${CMAKE_CURRENT_LIST_DIR}/../build/armv6-bcm2835 ABSOLUTE)
if(NOT EXISTS ${ARMEL_BCM2835_ROOT}/usr/lib/arm-linux-gnueabi/libbcm2835.a)
  message(FATAL_ERROR "The armel bcm2835 library is not in ${ARMEL_BCM2835_ROOT}: run scripts/setup.sh armv6")
endif()
list(APPEND CMAKE_PREFIX_PATH ${ARMEL_BCM2835_ROOT}/usr)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One word, as the tests take the emulator as a single command.
get_filename_component(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/qemu-arm1176.sh ABSOLUTE)
