#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# On the host, no VM booted: with a tool the harness needs missing from PATH,
# it ends with status 125 and one line naming the set-up command, and it never
# tries to install anything (apt-get, sudo and setup.sh are traps here).
# Usage: prerequisites.sh BUILD
set -uo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
echo 'exit 0' > "$dir/script.sh"
mkdir "$dir/traps"
for trap_name in apt-get apt sudo dpkg; do
  printf '#!/bin/sh\necho "%s $*" >> %s/installs\nexit 1\n' "$trap_name" "$dir" > "$dir/traps/$trap_name"
  chmod +x "$dir/traps/$trap_name"
done

failures=0
for tool in qemu-system-aarch64 aarch64-linux-gnu-gcc cpio patch; do
  # Every command of the system but TOOL, behind the traps (/bin is /usr/bin).
  bin=$dir/without-$tool
  mkdir "$bin" && ln -s /usr/bin/* "$bin/" && rm "$bin/$tool"
  rm -f "$dir/installs"
  actual=$(PATH=$dir/traps:$bin "$root/scripts/kernel-vm.sh" --build "$build" "$dir/script.sh" 2>&1)
  status=$?
  expected="kernel-vm: $tool is missing; scripts/setup.sh kernel-vm installs it"
  if [ $status -ne 125 ] || [ "$actual" != "$expected" ]; then
    echo "FAIL: without $tool: status $status, '$actual'; expected 125, '$expected'"
    failures=$((failures + 1))
  fi
  if [ -e "$dir/installs" ]; then
    echo "FAIL: without $tool, the harness ran: $(tr '\n' ';' < "$dir/installs")"
    failures=$((failures + 1))
  fi
done
[ $failures -eq 0 ]
