# SPDX-License-Identifier: GPL-3.0-or-later
# 32-bit ARM hard-float Linux (Raspberry Pi OS), with Debian's cross compiler
# and the armhf multiarch libraries. Target binaries run here under qemu-arm
# with the multiarch loader and libraries (libc6:armhf) at the paths the
# binaries name, so without -L, which would also redirect any path a program
# opens that exists under its prefix.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
# PI_ARCH names this build for the packaging and the kernel VM (its preset's
# name); CMAKE_LIBRARY_ARCHITECTURE is its multiarch triplet.
set(PI_ARCH armhf)
# GCC notes a GCC 7.1 change of argument passing wherever it applies; nothing
# here links code that old.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
