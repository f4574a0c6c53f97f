#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a 32-bit ARM program as the BCM2835's ARM1176JZF-S would: qemu-arm
# ends it with SIGILL at any instruction newer than ARMv6 (Thumb-2, ARMv7).
# A program whose name starts with "-" comes after "--".
# Usage: scripts/qemu-arm1176.sh [--] PROGRAM [ARG...]
set -euo pipefail
# shellcheck source=scripts/lib/arguments.sh
. "$(dirname "$0")/lib/arguments.sh"
case ${1:-} in
  -h | --help) usage; exit 0 ;;
  --) shift ;;
  -?*) refuse "unknown option '$1'" ;;
esac
[ $# -ge 1 ] || refuse "missing PROGRAM"
# qemu-arm would take such a name for one of its options.
[[ $1 != -* ]] || set -- "./$1" "${@:2}"
exec qemu-arm -cpu arm1176 "$@"
