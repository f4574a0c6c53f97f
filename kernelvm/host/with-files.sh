#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# with-files.sh [--file NAME=PATH]... [kernel-vm.sh options] SCRIPT: runs SCRIPT
# in the kernel VM with each PATH on the host copied in as /tmp/files/NAME, byte
# for byte, before SCRIPT starts.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

files=()
options=()
while [ $# -gt 1 ]; do
  case $1 in
    --file) files+=("$2"); shift 2 ;;
    *) options+=("$1"); shift ;;
  esac
done
[ $# -eq 1 ] || { echo "usage: with-files.sh [--file NAME=PATH]... [kernel-vm.sh options] SCRIPT" >&2; exit 125; }

script=$(mktemp)
trap 'rm -f "$script"' EXIT
{
  echo "mkdir -p /tmp/files"
  for file in "${files[@]}"; do
    name=${file%%=*} path=${file#*=}
    [[ $name =~ ^[A-Za-z0-9._-]+$ ]] || { echo "with-files.sh: bad file name '$name'" >&2; exit 125; }
    [ -r "$path" ] || { echo "with-files.sh: cannot read $path" >&2; exit 125; }
    echo "base64 -d > '/tmp/files/$name' <<'END_OF_FILE'"
    base64 < "$path"
    echo "END_OF_FILE"
  done
  cat "$1"
} > "$script"
"$root/scripts/kernel-vm.sh" "${options[@]}" "$script"
