#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The kernel VM's entry point: boots SCRIPT inside the VM's board. The harness
# and what it puts in the VM are in kernelvm/ (kernelvm/README.md).
# Usage: scripts/kernel-vm.sh [--arch armhf|arm64|armv6] [--build DIR] [--scenario FILE] [--spi-cs kernel] [--file NAME=PATH]... SCRIPT
exec "$(dirname "$0")/../kernelvm/host/kernel-vm.sh" "$@"
