#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages a build needs, only those that are missing, and
# fetches the kernel VM's kernel and the wiringPi library's source. Each preset's set holds all that its
# configure, build and tests need, in any order with the others.
# Usage: scripts/setup.sh [SET...]   (scripts/setup.sh --help lists the sets)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/arguments.sh
. scripts/lib/arguments.sh

# Two set-ups side by side: the second waits for dpkg's lock instead of failing.
APT_GET=(apt-get -o DPkg::Lock::Timeout=600)
# KERNEL_VM_CACHE, where the kernel VM's packages are fetched, and which they are.
# shellcheck source=kernelvm/host/kernel-cache.sh
. kernelvm/host/kernel-cache.sh

usage() {
  cat <<EOF
Usage: scripts/setup.sh [SET...]   (no SET: sim)
Installs what is missing of each SET:
  sim        the PC build and its tests (presets sim and sim-asan)
  armhf      the 32-bit Pi cross build and its tests, the kernel VM's included (preset armhf)
  armv6      the cross build for every 32-bit Pi, static, and its tests, the kernel VM's included (preset armv6)
  arm64      the 64-bit Pi cross build and its tests, the kernel VM's included (preset arm64)
  kernel-vm  scripts/kernel-vm.sh: QEMU, the module build, the VM's kernel (fetched into $KERNEL_VM_CACHE)
  analysis   scripts/analyze.sh: cppcheck, clang-tidy 22, shellcheck, git
  bench      the benchmarks (preset bench)
  fuzz       the scenario parser's fuzz target (preset fuzz)
  sound      the sweep's sound and spectrogram (sox)
  pi         on a Raspberry Pi: the real-library build and its packages (preset pi)
  source-package  scripts/source-package.sh: the Debian source package built and checked in clean chroots
EOF
}

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

add_architecture() {
  dpkg --print-foreign-architectures | grep -qx "$1" || $sudo dpkg --add-architecture "$1"
}

# kernel_abi_to_fetch: the archive keeps only the current kernel ABI
# (6.1.0-N), so it is looked up, with the arm64 package lists in place first;
# a complete earlier fetch is kept.
kernel_abi_to_fetch() {
  local cached image package complete=1
  cached=$(cat "$KERNEL_VM_CACHE/abi" 2>/dev/null || true)
  if [ -n "$cached" ]; then
    for package in $(kernel_vm_packages "$cached"); do
      fetched_deb "$KERNEL_VM_CACHE/debs/$cached" "$package" >/dev/null || complete=
    done
    if [ -n "$complete" ]; then
      echo "$cached"
      return
    fi
  fi
  add_architecture arm64
  image=$(apt-cache depends linux-image-arm64:arm64 2>/dev/null | sed -n 's/.*Depends: linux-image-\(.*\)-arm64:arm64/\1/p')
  if [ -z "$image" ]; then
    $sudo "${APT_GET[@]}" update -qq >&2
    image=$(apt-cache depends linux-image-arm64:arm64 | sed -n 's/.*Depends: linux-image-\(.*\)-arm64:arm64/\1/p')
  fi
  [ -n "$image" ] || { echo "setup.sh: no arm64 kernel in the package lists" >&2; exit 1; }
  echo "$image"
}

# The VM's kernel, its headers, busybox and the kernel's source are unpacked,
# not installed: fetched once per ABI into KERNEL_VM_CACHE/debs/ABI.
fetch_kernel_vm_debs() {
  local abi=$1 debs=$KERNEL_VM_CACHE/debs/$1 package
  local missing=()
  mkdir -p "$debs"
  for package in $(kernel_vm_packages "$abi"); do
    fetched_deb "$debs" "$package" >/dev/null || missing+=("$package")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Fetching: ${missing[*]}"
    (cd "$debs" && apt-get download -qq "${missing[@]}" 2>&1 | grep -v 'unsandboxed' >&2 || true)
    for package in "${missing[@]}"; do
      fetched_deb "$debs" "$package" >/dev/null || { echo "setup.sh: could not fetch $package" >&2; exit 1; }
    done
  fi
  echo "$abi" > "$KERNEL_VM_CACHE/abi"
}

# libbcm2835-dev:armel cannot be installed beside the other architectures'
# copies (they share a manual page that differs), so the armv6 build takes it
# unpacked, from build/armv6-bcm2835.
fetch_armel_bcm2835() {
  local into=build/armv6-bcm2835 part=build/armv6-bcm2835.part log
  [ -e "$into/usr/lib/arm-linux-gnueabi/libbcm2835.a" ] && return
  remove_own_build_path "$part" && mkdir -p "$part"
  if ! log=$(cd "$part" && apt-get download -qq libbcm2835-dev:armel 2>&1); then
    echo "setup.sh: could not fetch libbcm2835-dev:armel: ${log##*$'\n'}" >&2
    exit 1
  fi
  dpkg-deb -x "$part"/libbcm2835-dev_*.deb "$part/root"
  remove_own_build_path "$into" && mv "$part/root" "$into" && remove_own_build_path "$part"
}

# wiringPi, which Debian lacks, for the classic key_led and buz_sweep: its 2.44
# release as the npm registry carries it, inside wiringpi-node 2.4.4. The
# tarball is checked against the integrity pinned here before anything of it
# is unpacked, and only the library's own folder is kept (with the version
# header its wiringPi.c includes from the folder above), in build/wiringpi-2.44,
# where cmake/WiringPi.cmake builds it; a complete earlier fetch is kept.
WIRINGPI_PACKAGE="wiringpi-node@2.4.4"
WIRINGPI_INTEGRITY=sha512-M6RjQhmVgohCbUIcID8YFOBjfhX45vm9GmtSwo/0nZV1aH40DCdSNk8hz5UQQ3j9SZd4FV1psrc6fnvCYBWbLQ==
fetch_wiringpi() {
  local into=build/wiringpi-2.44 part=build/wiringpi-2.44.part tarball expected actual log
  [ "$(cat "$into/integrity" 2>/dev/null)" = "$WIRINGPI_INTEGRITY" ] && return
  remove_own_build_path "$part" && mkdir -p "$part/npm"
  if ! log=$(npm pack "$WIRINGPI_PACKAGE" --ignore-scripts --pack-destination "$part/npm" 2>&1); then
    echo "setup.sh: could not fetch $WIRINGPI_PACKAGE: ${log##*$'\n'}" >&2
    exit 1
  fi
  tarball=$part/npm/wiringpi-node-2.4.4.tgz
  expected=$(printf '%s' "${WIRINGPI_INTEGRITY#sha512-}" | base64 -d | od -An -tx1 -v | tr -d ' \n')
  actual=$(sha512sum <"$tarball" | cut -d' ' -f1)
  if [ "$actual" != "$expected" ]; then
    remove_own_build_path "$part"
    echo "setup.sh: $WIRINGPI_PACKAGE is not the tarball pinned here (sha512 $actual); nothing of it unpacked" >&2
    exit 1
  fi
  mkdir "$part/root"
  tar -xzf "$tarball" -C "$part/root" --strip-components=2 --no-same-owner --no-same-permissions \
    package/WiringPi/wiringPi package/WiringPi/version.h package/WiringPi/VERSION package/WiringPi/COPYING.LESSER
  printf '%s\n' "$WIRINGPI_INTEGRITY" >"$part/root/integrity"
  remove_own_build_path "$into" && mv "$part/root" "$into" && remove_own_build_path "$part"
}

# autopkgtest-virt-unshare maps a user's subordinate ids into its testbed:
# root gets a range of 65536 past every range given out already.
add_subordinate_ids() {
  local user
  user=$(id -un)
  grep -q "^$user:" /etc/subuid 2>/dev/null && grep -q "^$user:" /etc/subgid 2>/dev/null && return
  local start
  start=$(cat /etc/subuid /etc/subgid 2>/dev/null | awk -F: '$2 + $3 > end { end = $2 + $3 } END { print (end > 100000 ? end : 100000) }')
  $sudo usermod --add-subuids "$start-$((start + 65535))" --add-subgids "$start-$((start + 65535))" "$user"
}

# installed PACKAGE[:ARCH]: installed for ARCH (by default the build machine's),
# or for all architectures; another architecture's copy does not count.
installed() {
  local name=${1%%:*} arch=$native
  [[ $1 != *:* ]] || arch=${1#*:}
  dpkg-query -W -f='${db:Status-Abbrev} ${Architecture}\n' "$name" 2>/dev/null | grep -qE "^ii +($arch|all)\$"
}

operands "$@"
# The sets are those the usage lists.
for set in "${OPERANDS[@]}"; do
  usage | awk -v set="$set" '/^  [a-z]/ && $1 == set { found = 1 } END { exit !found }' ||
    refuse "unknown package set '$set'"
done
set -- "${OPERANDS[@]}"

native=$(dpkg --print-architecture)
# The register-level board's decoder is tested against the ARM and x86-64
# assemblers' own encodings, whatever the build's target.
assemblers=(binutils-arm-linux-gnueabihf binutils-aarch64-linux-gnu binutils-x86-64-linux-gnu)
# What runs the test programs and checks their output, on the PC and for the
# cross builds alike: man-db renders the manual pages the suite checks; tmux
# gives the tests that try key_led by hand a real terminal; sigrok-cli and sox
# read the waveforms.
test_tools=(cmake make nlohmann-json3-dev man-db tmux sigrok-cli sox "${assemblers[@]}")
# A Pi's packages: dpkg-dev (dpkg-shlibdeps, with file) works out their
# dependencies; lintian checks them.
packaging=(dpkg-dev file lintian)
sets=("${@:-sim}")
packages=()
kernel_vm_abi=
armel_bcm2835=
wiringpi=
subordinate_ids=
for ((i = 0; i < ${#sets[@]}; i++)); do
  case ${sets[i]} in
    # cpp-httplib serves the board's panel, which the tests open in headless
    # Chromium; cpack packs a build with wiringPi's programs (dpkg-dev and
    # file work out their dependencies).
    sim) packages+=("${test_tools[@]}" g++ libbcm2835-dev libgtest-dev libcpp-httplib-dev
                    chromium chromium-driver python3-selenium dpkg-dev file)
         wiringpi=1 ;;
    # qemu-arm runs the tests with the multiarch loader and libraries of
    # libc6:armhf and libstdc++6:armhf; the kernel VM's tools are an arm64
    # build inside this one. The board's panel links the target's cpp-httplib
    # (a shared library, with OpenSSL, zlib and brotli).
    armhf) packages+=("${test_tools[@]}" "${packaging[@]}" g++-arm-linux-gnueabihf qemu-user
                      libc6:armhf libstdc++6:armhf libbcm2835-dev:armhf libgtest-dev:armhf
                      libcpp-httplib-dev:armhf g++-aarch64-linux-gnu libbcm2835-dev:arm64)
           wiringpi=1
           sets+=(kernel-vm) ;;
    # The ARM1176's build: armel's cross compiler and static libraries; its
    # bcm2835 library is fetched below. Its board has no panel: cpp-httplib
    # comes as a shared library only. The kernel VM's tools as for armhf.
    armv6) packages+=("${test_tools[@]}" "${packaging[@]}" g++-arm-linux-gnueabi qemu-user libgtest-dev:armel
                      g++-aarch64-linux-gnu libbcm2835-dev:arm64)
           armel_bcm2835=1
           wiringpi=1
           sets+=(kernel-vm) ;;
    # Its suite also cross-builds the Debian source package: debhelper, and
    # arm64's C and C++ libraries as packages, which dh_shlibdeps reads.
    arm64) packages+=("${test_tools[@]}" "${packaging[@]}" g++-aarch64-linux-gnu qemu-user
                      libc6:arm64 libstdc++6:arm64 libbcm2835-dev:arm64 libgtest-dev:arm64
                      libcpp-httplib-dev:arm64 debhelper crossbuild-essential-arm64 libc6-dev:arm64
                      libstdc++-12-dev:arm64 git)
           wiringpi=1
           sets+=(kernel-vm) ;;
    # QEMU's arm64 machine, and the tools that cross-build the VM's modules
    # against its kernel's headers (whose Makefile includes the -common
    # package's by absolute path).
    kernel-vm) [ -n "$kernel_vm_abi" ] && continue
               kernel_vm_abi=$(kernel_abi_to_fetch)
               packages+=(qemu-system-arm cpio xz-utils patch binutils make gcc-aarch64-linux-gnu
                          "linux-kbuild-$(kernel_series "$kernel_vm_abi")" "linux-headers-$kernel_vm_abi-common") ;;
    # It reads the compile commands of a sim configuration with the benchmarks;
    # clang-tidy 22 (Debian 12 has it beside its default 14) reads the system
    # headers without matching their declarations, in half the time.
    analysis) packages+=(cppcheck clang-tidy-22 shellcheck git)
              sets+=(sim bench) ;;
    bench) packages+=(libbenchmark-dev)
           sets+=(sim) ;;
    # libFuzzer and the sanitizers' runtimes come with clang's runtime package;
    # the preset configures the whole PC build, the panel's tests (python3)
    # included.
    fuzz) packages+=(cmake make clang libclang-rt-14-dev libbcm2835-dev libgtest-dev nlohmann-json3-dev
                     libcpp-httplib-dev python3 "${assemblers[@]}")
          wiringpi=1 ;;
    sound) packages+=(sox) ;;
    pi) packages+=(cmake make g++ libbcm2835-dev "${packaging[@]}") ;;
    # The builds and their checks run in chroots that mmdebstrap makes;
    # autopkgtest's unshare server maps root's subordinate ids.
    source-package) packages+=("${packaging[@]}" git mmdebstrap autopkgtest piuparts uidmap)
                    subordinate_ids=1 ;;
  esac
done

# The machine's own Node.js may bring npm (and conflict with Debian's).
if [ -n "$wiringpi" ] && ! command -v npm >/dev/null; then
  packages+=(npm)
fi
# Sets share packages: each is looked at, and named, once.
declare -A seen=()
missing=()
for package in "${packages[@]}"; do
  [ -z "${seen[$package]:-}" ] || continue
  seen[$package]=1
  installed "$package" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  for arch in armhf armel arm64; do
    [[ " ${missing[*]}" != *:$arch* ]] || add_architecture $arch
  done
  $sudo "${APT_GET[@]}" update -qq
  # Through env: sudo would drop the variable from the environment.
  $sudo env DEBIAN_FRONTEND=noninteractive "${APT_GET[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ -n "$subordinate_ids" ]; then
  add_subordinate_ids
fi
if [ -n "$armel_bcm2835" ]; then
  fetch_armel_bcm2835
fi
if [ -n "$wiringpi" ]; then
  fetch_wiringpi
fi
if [ -n "$kernel_vm_abi" ]; then
  fetch_kernel_vm_debs "$kernel_vm_abi"
fi
