#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs SCRIPT as root inside Debian's arm64 kernel under QEMU, on a board made of
# the kernel's GPIO simulator (a chip labelled as the Pi's), the kernel's own
# spidev on an SPI controller whose far end is the project's L3G4200D model
# (spi-model, in user space) and a DS18B20 model on the kernel's own 1-Wire
# driver, with the character-device builds of the programs in
# /opt/board/bin, the classic builds in /opt/board/bin/hw and the
# register-level board, bcm2835-sim, on the PATH, and each --file's PATH as
# /tmp/files/NAME (what a test computed on the host). Exits with SCRIPT's status;
# 2 and one line for a wrong argument, 125 and one line when the VM cannot be
# set up or booted, 124 when a run outlasts 180 s.
# Installs nothing: scripts/setup.sh kernel-vm installs the packages and fetches
# the kernel.
# Usage: scripts/kernel-vm.sh [--arch armhf|arm64|armv6] [--build DIR] [--scenario FILE] [--spi-cs kernel] [--file NAME=PATH]... SCRIPT
set -uo pipefail

# The boot's limit; the ctest tests' own are derived from this line (kernelvm/CMakeLists.txt).
RUN_TIMEOUT_S=180
SETUP_COMMAND="scripts/setup.sh kernel-vm"
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=scripts/lib/arguments.sh
. "$root/scripts/lib/arguments.sh"
# shellcheck source=kernelvm/host/kernel-cache.sh
. "$root/kernelvm/host/kernel-cache.sh"
# What setup.sh fetched, and what runs share: the unpacked kernel, the modules.
cache=$root/$KERNEL_VM_CACHE
# The kernel's own sources the modules take, patched by kernelvm/patches/;
# kernelvm/modules/ holds the project's own module sources and their Kbuild.
KERNEL_SOURCE_FILES=(drivers/gpio/gpio-sim.c drivers/gpio/gpiolib.h kernel/irq/irq_sim.c)
# Modules of the kernel's own build that the VM's /init loads.
KERNEL_MODULES=(fs/configfs/configfs.ko drivers/virtio/virtio_mmio.ko drivers/char/virtio_console.ko
  drivers/w1/wire.ko drivers/w1/slaves/w1_therm.ko)

die() {
  echo "kernel-vm: $*" >&2
  exit 125
}
missing() { die "$* missing; $SETUP_COMMAND installs it"; }

require_commands() {
  local command
  for command in "$@"; do
    command -v "$command" >/dev/null || missing "$command is"
  done
}

# The Pi builds the VM runs are those with a toolchain file, by its name.
architectures() {
  local file names=()
  for file in "$root"/cmake/*.toolchain.cmake; do
    file=${file##*/}
    names+=("${file%.toolchain.cmake}")
  done
  echo "${names[*]}"
}

# build_triplet ARCH BUILD: the multiarch triplet of BUILD, which must be
# ARCH's, as its toolchain file wrote them into BUILD/kernel-vm/target.sh.
build_triplet() {
  local arch=$1 build=$2 PI_ARCH PI_TRIPLET
  # shellcheck source=/dev/null # written by the build
  . "$build/kernel-vm/target.sh" 2>/dev/null || die "$build is no Pi build (it has no kernel-vm/target.sh)"
  [ "$PI_ARCH" = "$arch" ] || die "$build is the $PI_ARCH build, not $arch"
  echo "$PI_TRIPLET"
}

# fetched_kernel_abi: the ABI whose kernel packages setup.sh fetched, all present.
fetched_kernel_abi() {
  local abi package
  abi=$(cat "$cache/abi" 2>/dev/null) || missing "the VM's kernel is"
  for package in $(kernel_vm_packages "$abi"); do
    fetched_deb "$cache/debs/$abi" "$package" >/dev/null || missing "the VM's ${package%%:*} package is"
  done
  echo "$abi"
}

# unpack_kernel ABI DIR: every package but the kernel's source (the kernel,
# its headers and busybox), unpacked into DIR; the headers' build tools are
# the host's own (amd64) linux-kbuild package.
unpack_kernel() {
  local abi=$1 dir=$2 debs=$cache/debs/$1 kbuild package deb
  [ -e "$dir/.unpacked" ] && return
  remove_own_build_path "$dir" && mkdir -p "$dir" || die "cannot create $dir"
  for package in $(kernel_vm_packages "$abi"); do
    [[ $package == "$(kernel_source_package "$abi")" ]] && continue
    deb=$(fetched_deb "$debs" "$package") && dpkg-deb -x "$deb" "$dir" || die "cannot unpack $package"
  done
  kbuild=$(readlink "$dir/usr/src/linux-headers-$abi-arm64/scripts") || die "the arm64 headers have no scripts link"
  kbuild=${kbuild#../../lib/}
  kbuild=${kbuild%/scripts}
  [ -d "/usr/lib/$kbuild" ] || missing "/usr/lib/$kbuild (package $kbuild) is"
  ln -sfn "/usr/lib/$kbuild" "$dir/usr/lib/$kbuild" && touch "$dir/.unpacked" || die "cannot link $kbuild"
}

# unpack_kernel_sources ABI DIR: KERNEL_SOURCE_FILES from the kernel's source package.
unpack_kernel_sources() {
  local abi=$1 dir=$2
  [ -e "$dir/.unpacked" ] && return
  remove_own_build_path "$dir" && mkdir -p "$dir" || die "cannot create $dir"
  dpkg-deb --fsys-tarfile "$(fetched_deb "$cache/debs/$abi" "$(kernel_source_package "$abi")")" |
    tar -xO --wildcards './usr/src/linux-source-*.tar.xz' |
    tar -xJ -f - -C "$dir" --strip-components=1 --wildcards "${KERNEL_SOURCE_FILES[@]/#/*/}" &&
    touch "$dir/.unpacked" || die "cannot unpack ${KERNEL_SOURCE_FILES[*]} from the kernel's source package"
}

# build_modules ABI KERNEL SOURCES DIR: every module of kernelvm/modules/Kbuild,
# built in DIR from the patched kernel sources and kernelvm/modules/ against the
# VM kernel's headers; rebuilt when any of their inputs change.
build_modules() {
  local abi=$1 kernel=$2 sources=$3 dir=$4 inputs patch
  local patches=("$root"/kernelvm/patches/*.patch)
  inputs=$(cat "${patches[@]}" "$root"/kernelvm/modules/* | sha256sum) || die "cannot read kernelvm/modules"
  [ "$(cat "$dir/inputs" 2>/dev/null)" = "$inputs" ] && return
  remove_own_build_path "$dir" && mkdir -p "$dir/tree" || die "cannot create $dir"
  (cd "$sources" && cp --parents "${KERNEL_SOURCE_FILES[@]}" "$dir/tree") || die "cannot copy the kernel's sources"
  for patch in "${patches[@]}"; do
    patch -s -d "$dir/tree" -p1 < "$patch" || die "patch $(basename "$patch") does not apply"
  done
  # One flat folder, as Kbuild lists the objects.
  find "$dir/tree" -type f -exec cp {} "$dir" \; && cp "$root"/kernelvm/modules/* "$dir" ||
    die "cannot lay out the module build"
  make -s -C "$kernel/usr/src/linux-headers-$abi-arm64" ARCH=arm64 CROSS_COMPILE=aarch64-linux-gnu- \
    M="$dir" modules > "$dir/build.log" 2>&1 || die "the VM's modules did not build (see $dir/build.log)"
  echo "$inputs" > "$dir/inputs"
}

# build_programs ARCH BUILD: configures build/ARCH from its preset if need be,
# and builds what the VM takes from it.
build_programs() {
  local arch=$1 build=$2
  if [ ! -e "$build/CMakeCache.txt" ]; then
    (cd "$root" && cmake --preset "$arch") > "$cache/build.log" 2>&1 ||
      die "cmake --preset $arch failed (see $cache/build.log; scripts/setup.sh $arch installs what it needs)"
  fi
  cmake --build "$build" --target kernel_vm_programs kernel_vm_tools -j "$(nproc)" > "$cache/build.log" 2>&1 ||
    die "the build of the VM's programs in $build failed (see $cache/build.log)"
}

# copy_with_libraries TRIPLET ROOT ELF...: each one's loader and shared
# libraries, found by their NEEDED entries in the target's multiarch folders,
# go into ROOT at the paths the loader searches.
copy_with_libraries() {
  local triplet=$1 rootfs=$2 seen=" " file interp needed dir found
  shift 2
  local pending=("$@")
  while [ ${#pending[@]} -gt 0 ]; do
    file=${pending[0]}
    pending=("${pending[@]:1}")
    interp=$(readelf -l "$file" | sed -n 's/.*Requesting program interpreter: \(.*\)]/\1/p')
    if [ -n "$interp" ] && [ ! -e "$rootfs$interp" ]; then
      mkdir -p "$rootfs$(dirname "$interp")" && cp -L "$interp" "$rootfs$interp" || die "cannot copy the loader $interp"
    fi
    for needed in $(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
      [[ $seen == *" $needed "* ]] && continue
      seen+="$needed "
      found=
      for dir in /usr/lib/$triplet /lib/$triplet; do
        [ -e "$dir/$needed" ] && found=$dir/$needed && break
      done
      [ -n "$found" ] || missing "$needed ($(basename "$file") needs it, from /usr/lib/$triplet) is"
      cp -L "$found" "$rootfs/lib/$triplet/$needed" || die "cannot copy $needed"
      pending+=("$found")
    done
  done
}

# make_initramfs TRIPLET BUILD KERNEL MODULES ABI SCRIPT SCENARIO SPI_CS RUN: the
# VM's root as RUN/initrd.cpio, with the files of the array files (NAME=PATH),
# uncompressed: the guest, emulated, would take longer to unpack it than the
# host to write it.
make_initramfs() {
  local triplet=$1 build=$2 kernel=$3 modules=$4 abi=$5 script=$6 scenario=$7 spi_cs=$8 run=$9
  local rootfs=$run/root program into programs=() file
  mkdir -p "$rootfs"/{bin,etc,kernel-vm,lib/modules/kernel-vm,lib/"$triplet",lib/aarch64-linux-gnu,opt/board/bin/hw,usr/local/bin} ||
    die "cannot lay out the VM's root"
  cp "$kernel/bin/busybox" "$rootfs/bin/" &&
    install -m 0755 "$root/kernelvm/guest/init" "$rootfs/init" &&
    cp "$root/kernelvm/guest/as-pi" "$build"/kernel-vm/{on-tty,spi-model,bcm2835-sim} "$rootfs/usr/local/bin/" &&
    cp "$modules"/*.ko "${KERNEL_MODULES[@]/#/$kernel/lib/modules/$abi-arm64/kernel/}" "$rootfs/lib/modules/kernel-vm/" &&
    cp "$build/board/wiring.sh" "$rootfs/kernel-vm/wiring.sh" &&
    cp "$script" "$rootfs/kernel-vm/script" || die "cannot fill the VM's root"
  if [ -n "$scenario" ]; then
    # The model's faults name the file as the caller gave it.
    cp "$scenario" "$rootfs/kernel-vm/scenario.json" && printf '%s' "$scenario" > "$rootfs/kernel-vm/scenario-name" ||
      die "cannot copy the scenario"
  fi
  if [ -n "$spi_cs" ]; then
    echo "$spi_cs" > "$rootfs/kernel-vm/spi-cs" || die "cannot note who drives the chip select"
  fi
  # In the initramfs itself: a file handed in through the script would be
  # decoded by the emulated guest, seconds of its time for a static program.
  mkdir -p "$rootfs/kernel-vm/files" || die "cannot lay out the VM's files"
  for file in "${files[@]}"; do
    install -m 0644 "${file#*=}" "$rootfs/kernel-vm/files/${file%%=*}" || die "cannot copy ${file#*=}"
  done
  for program in "$build"/bin/cdev/* "$build/bin/w1_temp" "$build"/bin/hw/*; do
    [ -f "$program" ] || continue
    into=$rootfs/opt/board/bin
    [[ $program != "$build"/bin/hw/* ]] || into+=/hw
    cp "$program" "$into/" || die "cannot copy $program"
    programs+=("$program")
  done
  [ ${#programs[@]} -gt 0 ] && copy_with_libraries "$triplet" "$rootfs" "${programs[@]}"
  copy_with_libraries aarch64-linux-gnu "$rootfs" "$build/kernel-vm/bcm2835-sim"
  (cd "$rootfs" && find . | cpio -o -H newc -R 0:0 --quiet > "$run/initrd.cpio") ||
    die "cannot pack the initramfs"
}

# boot KERNEL ABI RUN: QEMU on RUN/initrd.cpio; the script's output, error and
# status come back through three virtio serial ports into RUN. The guest's
# clock counts the instructions it runs (8 ns each) and skips its idle time,
# so a pause a test must act within lasts as many guest instructions however
# fast or loaded the host is. One processor: icount runs every processor on
# one host thread, and a second one would spin through a busy guest's turns.
# The crypto self-tests (cryptomgr's, and KDF108's own, which only skipping
# its initcall turns off) were two thirds of a boot's guest time and a fifth
# of its host time; the algorithms stay, and the VM tests none of them.
boot() {
  local kernel=$1 abi=$2 run=$3 name ports=()
  for name in out err status; do
    ports+=(-chardev "file,id=$name,path=$run/$name" -device "virtserialport,chardev=$name,name=$name")
  done
  timeout -k 5 "$RUN_TIMEOUT_S" qemu-system-aarch64 -M virt -cpu cortex-a53 -smp 1 -m 1024 \
    -icount shift=3,sleep=off \
    -display none -monitor none -no-reboot -nic none -serial "file:$run/console" \
    -kernel "$kernel/boot/vmlinuz-$abi-arm64" -initrd "$run/initrd.cpio" \
    -append "console=ttyAMA0 panic=-1 quiet cryptomgr.notests initcall_blacklist=crypto_kdf108_init" \
    -device virtio-serial-device "${ports[@]}" 2> "$run/qemu.err"
}

arch=armhf
build=
scenario=
spi_cs=
# NAME=PATH, each NAME once: the names become /tmp/files/NAME in the guest.
files=()
add_file() {
  local name=${1%%=*} file
  [[ $1 == *=* && $name =~ ^[A-Za-z0-9._-]+$ && $name != . && $name != .. ]] ||
    refuse "--file takes NAME=PATH, NAME of letters, digits, '.', '_' and '-', not '$1'"
  for file in "${files[@]}"; do
    [ "${file%%=*}" != "$name" ] || refuse "--file $name given twice"
  done
  files+=("$1")
}
answer_help "$@"
while [ $# -gt 0 ]; do
  case $1 in
    --arch | --build | --scenario | --spi-cs | --file) [ $# -ge 2 ] || refuse "missing the value of $1" ;;&
    --arch) arch=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --scenario) scenario=$2; shift 2 ;;
    --spi-cs) [ "$2" = kernel ] || refuse "--spi-cs takes only 'kernel', not '$2'"; spi_cs=$2; shift 2 ;;
    --file) add_file "$2"; shift 2 ;;
    --) shift; break ;;
    -?*) refuse "unknown option '$1'" ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || refuse "missing SCRIPT"
[ $# -eq 1 ] || refuse "unexpected argument '$2'"
script=$1
[[ " $(architectures) " == *" $arch "* ]] || refuse "unknown architecture '$arch' ($(architectures))"
[ -r "$script" ] && [ -f "$script" ] || die "cannot read the script $script"
for file in "${files[@]}"; do
  [ -r "${file#*=}" ] && [ -f "${file#*=}" ] || die "cannot read the file ${file#*=}"
done
if [ -n "$scenario" ] && ! error=$(cat -- "$scenario" 2>&1 >/dev/null); then
  echo "boardsim: $scenario: cannot read: ${error##*: }" >&2
  exit 2
fi
require_commands qemu-system-aarch64 aarch64-linux-gnu-gcc make patch cpio xz readelf dpkg-deb flock timeout
abi=$(fetched_kernel_abi) || exit
[ -d "/usr/src/linux-headers-$abi-common" ] || missing "linux-headers-$abi-common is"
kernel=$cache/$abi/root
modules=$cache/$abi/modules

# Everything shared between runs is made under one lock, so parallel runs
# neither build the same thing twice nor see it half made.
exec 9> "$cache/lock" || die "cannot open $cache/lock"
flock 9 || die "cannot lock $cache/lock"
unpack_kernel "$abi" "$kernel"
unpack_kernel_sources "$abi" "$cache/$abi/source"
build_modules "$abi" "$kernel" "$cache/$abi/source" "$modules"
if [ -z "$build" ]; then
  build=$root/build/$arch
  build_programs "$arch" "$build"
fi
flock -u 9
[ -x "$build/kernel-vm/spi-model" ] && [ -x "$build/kernel-vm/on-tty" ] && [ -x "$build/kernel-vm/bcm2835-sim" ] &&
  [ -r "$build/board/wiring.sh" ] ||
  die "$build has no VM tools (kernel-vm/spi-model, kernel-vm/on-tty, kernel-vm/bcm2835-sim, board/wiring.sh): build it first"
triplet=$(build_triplet "$arch" "$build") || exit

run=$(mktemp -d "$cache/run.XXXXXX") || die "cannot create a run folder in $cache"
trap 'remove_own_build_path "$run"' EXIT
make_initramfs "$triplet" "$build" "$kernel" "$modules" "$abi" "$script" "$scenario" "$spi_cs" "$run"
boot "$kernel" "$abi" "$run"
qemu_status=$?

cat "$run/out" 2>/dev/null
cat "$run/err" >&2 2>/dev/null
if [ $qemu_status -eq 124 ]; then
  echo "kernel-vm: the run did not finish within $RUN_TIMEOUT_S s" >&2
  exit 124
fi
[ $qemu_status -eq 0 ] || die "qemu-system-aarch64 failed: $(tail -1 "$run/qemu.err")"
status=$(cat "$run/status" 2>/dev/null)
if [ -z "$status" ]; then
  cp "$run/console" "$cache/console.log"
  die "the VM stopped before the script ended (its console: $cache/console.log)"
fi
exit "$status"
