#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a 32-bit ARM program as the BCM2835's ARM1176JZF-S would: qemu-arm
# ends it with SIGILL at any instruction newer than ARMv6 (Thumb-2, ARMv7).
# Usage: scripts/qemu-arm1176.sh PROGRAM [ARG...]
exec qemu-arm -cpu arm1176 "$@"
