#!/usr/bin/env bash
# Installs the Debian packages a build needs, only those that are missing.
# Usage: scripts/setup.sh [sim] [armhf] [arm64] [analysis] [bench] [fuzz] [sound]
set -euo pipefail

packages=()
for set in "${@:-sim}"; do
  case "$set" in
    sim) packages+=(cmake g++ make libbcm2835-dev libgtest-dev nlohmann-json3-dev sigrok-cli sox) ;;
    # qemu-arm runs the tests with the multiarch loader and libraries of libc6:armhf
    # and libstdc++6:armhf; dpkg-dev declares the package's dependencies.
    armhf) packages+=(cmake make g++-arm-linux-gnueabihf qemu-user libc6:armhf libstdc++6:armhf
                      libbcm2835-dev:armhf libgtest-dev:armhf nlohmann-json3-dev dpkg-dev) ;;
    arm64) packages+=(cmake make g++-aarch64-linux-gnu qemu-user libc6:arm64 libstdc++6:arm64
                      libbcm2835-dev:arm64 libgtest-dev:arm64 nlohmann-json3-dev dpkg-dev) ;;
    analysis) packages+=(cppcheck clang-tidy nlohmann-json3-dev libgtest-dev) ;;
    bench) packages+=(libbenchmark-dev) ;;
    # libFuzzer and the sanitizers' runtimes come with clang's runtime package
    fuzz) packages+=(cmake make clang libclang-rt-14-dev libbcm2835-dev libgtest-dev nlohmann-json3-dev) ;;
    sound) packages+=(sox) ;;
    *) echo "setup.sh: unknown package set '$set'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
for arch in armhf arm64; do
  if [[ " ${missing[*]}" == *:$arch* ]] && ! dpkg --print-foreign-architectures | grep -qx $arch; then
    $sudo dpkg --add-architecture $arch
  fi
done
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
