#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command with TREE in place of /sys/devices, in a private mount
# namespace, so that a 1-Wire reader sees sample sensors at the kernel's own
# paths (TREE/w1_bus_master1/28-.../w1_slave). Nothing outside changes.
# Usage: scripts/with-w1-sensors.sh TREE -- COMMAND [ARG...]
# Ends with the command's status, with 2 and one line for a wrong argument, or
# with 125 and a one-line reason when the namespace or the mount cannot be
# made.
set -euo pipefail
# shellcheck source=scripts/lib/arguments.sh
. "$(dirname "$0")/lib/arguments.sh"

me=with-w1-sensors.sh
die() {
  echo "$me: $*" >&2
  exit 125
}

answer_help "$@"
[[ ${1:-} != -?* ]] || refuse "unknown option '$1'"
[ $# -ge 1 ] || refuse "missing TREE"
[ "${2:-}" = -- ] || refuse "missing -- COMMAND after TREE"
[ $# -ge 3 ] || refuse "missing COMMAND after --"
tree=$(realpath -e -- "$1" 2>/dev/null) && [ -d "$tree" ] || die "no directory '$1' to mount over /sys/devices"
shift 2

# Root may make a mount namespace directly; anyone else needs a user namespace
# of their own first.
flags=-m
[ "$(id -u)" -eq 0 ] || flags=-rm
command -v unshare >/dev/null || die "cannot make a private mount namespace: unshare is not installed"
# unshare fails with status 1, as the command may: try it alone first. Its
# propagation is left as it is, as it cannot make / private where / is no
# mount point (a chroot, such as an autopkgtest testbed).
reason=$(unshare "$flags" --propagation unchanged true 2>&1) ||
  die "cannot make a private mount namespace (unshare $flags): ${reason%%$'\n'*}"

# The mount that holds /sys/devices is made private before the tree goes over
# it, so that the tree reaches no other namespace.
# shellcheck disable=SC2016 # the inner script expands its own variables
exec unshare "$flags" --propagation unchanged -- bash -c '
  reason=$(mount --make-rprivate -- "$(findmnt -n -o TARGET -T /sys/devices)" 2>&1 &&
    mount --bind -- "$1" /sys/devices 2>&1) ||
    { echo "$0: cannot mount $1 over /sys/devices: ${reason%%$'"'\n'"'*}" >&2; exit 125; }
  shift
  exec "$@"' "$me" "$tree" "$@"
