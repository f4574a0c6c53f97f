#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Where the kernel VM's kernel is kept, and the Debian packages it comes in:
# scripts/setup.sh fetches them there, kernelvm/host/kernel-vm.sh unpacks
# them. Sourced by both, from the repository's root or with it given.

# Under the repository's root: the ABI fetched (abi) and its packages
# (debs/ABI), and what the harness makes of them.
# shellcheck disable=SC2034 # read by the scripts that source this one
KERNEL_VM_CACHE=build/kernel-vm

# kernel_series ABI: the kernel's major.minor (6.1 for 6.1.0-N), which names
# its source and kbuild packages.
kernel_series() {
  local major minor
  IFS=. read -r major minor _ <<<"$1"
  echo "$major.$minor"
}

# kernel_vm_packages ABI: the kernel, its headers, busybox (the VM's tools)
# and the kernel's source (gpio-sim's), fetched, not installed.
kernel_vm_packages() {
  echo "linux-image-$1-arm64:arm64 linux-headers-$1-arm64:arm64 busybox-static:arm64 $(kernel_source_package "$1")"
}
kernel_source_package() { echo "linux-source-$(kernel_series "$1")"; }

# fetched_deb DEBS PACKAGE: the file of PACKAGE (name[:arch]) in DEBS, or status 1.
fetched_deb() {
  compgen -G "$1/${2%%:*}_*.deb" | head -n 1 | grep .
}
