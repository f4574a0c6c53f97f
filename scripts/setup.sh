#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages a build needs, only those that are missing.
# Usage: scripts/setup.sh [sim] [armhf] [armv6] [arm64] [analysis] [bench] [fuzz] [sound] [kernel-vm]
set -euo pipefail
cd "$(dirname "$0")/.."

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# The archive keeps only the current kernel ABI (6.1.0-N), so it is looked up,
# with the arm64 package lists in place first; a complete earlier fetch is kept.
kernel_abi() {
  local cached
  cached=$(cat build/kernel-vm/abi 2>/dev/null || true)
  if [ -n "$cached" ] && [ "$(compgen -G "build/kernel-vm/debs/$cached/*.deb" | wc -l)" -eq 4 ]; then
    echo "$cached"
    return
  fi
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    $sudo dpkg --add-architecture arm64
  fi
  local image
  image=$(apt-cache depends linux-image-arm64:arm64 2>/dev/null | sed -n 's/.*Depends: linux-image-\(.*\)-arm64:arm64/\1/p')
  if [ -z "$image" ]; then
    $sudo apt-get update -qq >&2
    image=$(apt-cache depends linux-image-arm64:arm64 | sed -n 's/.*Depends: linux-image-\(.*\)-arm64:arm64/\1/p')
  fi
  [ -n "$image" ] || { echo "setup.sh: no arm64 kernel in the package lists" >&2; exit 1; }
  echo "$image"
}

# The VM's kernel, its headers, busybox and the kernel's source are unpacked,
# not installed: fetched once per ABI into build/kernel-vm/debs/ABI.
fetch_kernel_vm_debs() {
  local abi=$1 debs=build/kernel-vm/debs/$1
  local wanted=(linux-image-$abi-arm64:arm64 linux-headers-$abi-arm64:arm64 busybox-static:arm64 linux-source-6.1)
  mkdir -p "$debs"
  local missing=()
  for p in "${wanted[@]}"; do
    local name=${p%%:*}
    compgen -G "$debs/${name}_*.deb" >/dev/null || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Fetching: ${missing[*]}"
    (cd "$debs" && apt-get download -qq "${missing[@]}" 2>&1 | grep -v 'unsandboxed' >&2 || true)
    for p in "${missing[@]}"; do
      compgen -G "$debs/${p%%:*}_*.deb" >/dev/null || { echo "setup.sh: could not fetch $p" >&2; exit 1; }
    done
  fi
  echo "$abi" > build/kernel-vm/abi
}

# libbcm2835-dev:armel cannot be installed beside the other architectures'
# copies (they share a manual page that differs), so the armv6 build takes it
# unpacked, from build/armv6-bcm2835.
fetch_armel_bcm2835() {
  local into=build/armv6-bcm2835 part=build/armv6-bcm2835.part log
  [ -e "$into/usr/lib/arm-linux-gnueabi/libbcm2835.a" ] && return
  rm -rf "$part" && mkdir -p "$part"
  if ! log=$(cd "$part" && apt-get download -qq libbcm2835-dev:armel 2>&1); then
    echo "setup.sh: could not fetch libbcm2835-dev:armel: ${log##*$'\n'}" >&2
    exit 1
  fi
  dpkg-deb -x "$part"/libbcm2835-dev_*.deb "$part/root"
  rm -rf "$into" && mv "$part/root" "$into" && rm -rf "$part"
}

# Multiarch packages are named with the build machine's own architecture where
# another one may be installed too.
native=$(dpkg --print-architecture)
packages=()
for set in "${@:-sim}"; do
  case "$set" in
    # man-db renders the manual pages the suite checks; tmux gives the tests
    # that try key_led by hand a real terminal; libfuse3 is for the kernel VM's
    # spidev server, which the analysis reads too.
    sim) packages+=(cmake g++ make libbcm2835-dev libgtest-dev nlohmann-json3-dev sigrok-cli sox man-db tmux
                    "libfuse3-dev:$native") ;;
    # qemu-arm runs the tests with the multiarch loader and libraries of libc6:armhf
    # and libstdc++6:armhf; dpkg-dev declares the package's dependencies, and
    # lintian checks the package.
    armhf) packages+=(cmake make g++-arm-linux-gnueabihf qemu-user libc6:armhf libstdc++6:armhf
                      libbcm2835-dev:armhf libgtest-dev:armhf nlohmann-json3-dev dpkg-dev lintian man-db tmux) ;;
    # The ARM1176's build: armel's cross compiler and static libraries; its
    # bcm2835 library is fetched below.
    armv6) packages+=(cmake make g++-arm-linux-gnueabi qemu-user libgtest-dev:armel nlohmann-json3-dev
                      dpkg-dev lintian man-db tmux)
           armel_bcm2835=1 ;;
    arm64) packages+=(cmake make g++-aarch64-linux-gnu qemu-user libc6:arm64 libstdc++6:arm64
                      libbcm2835-dev:arm64 libgtest-dev:arm64 nlohmann-json3-dev dpkg-dev lintian man-db tmux) ;;
    analysis) packages+=(cppcheck clang-tidy nlohmann-json3-dev libgtest-dev "libfuse3-dev:$native") ;;
    bench) packages+=(libbenchmark-dev) ;;
    # libFuzzer and the sanitizers' runtimes come with clang's runtime package
    fuzz) packages+=(cmake make clang libclang-rt-14-dev libbcm2835-dev libgtest-dev nlohmann-json3-dev) ;;
    sound) packages+=(sox) ;;
    # QEMU's arm64 machine, the tools that cross-build the GPIO simulator for the
    # VM's kernel, and libfuse3 for its spidev server.
    kernel-vm) kernel_vm_abi=$(kernel_abi)
               packages+=(qemu-system-arm cpio gzip xz-utils patch binutils make gcc-aarch64-linux-gnu
                          linux-kbuild-6.1 linux-headers-$kernel_vm_abi-common
                          cmake g++-aarch64-linux-gnu libc6:arm64 libstdc++6:arm64 libfuse3-dev:arm64
                          nlohmann-json3-dev) ;;
    *) echo "setup.sh: unknown package set '$set'" >&2; exit 2 ;;
  esac
done

# Sets share packages: each is looked at, and named, once.
declare -A seen=()
missing=()
for p in "${packages[@]}"; do
  [ -z "${seen[$p]:-}" ] || continue
  seen[$p]=1
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  for arch in armhf armel arm64; do
    if [[ " ${missing[*]}" == *:$arch* ]] && ! dpkg --print-foreign-architectures | grep -qx $arch; then
      $sudo dpkg --add-architecture $arch
    fi
  done
  $sudo apt-get update -qq
  # Through env: sudo would drop the variable from the environment.
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ -n "${armel_bcm2835:-}" ]; then
  fetch_armel_bcm2835
fi
if [ -n "${kernel_vm_abi:-}" ]; then
  fetch_kernel_vm_debs "$kernel_vm_abi"
fi
