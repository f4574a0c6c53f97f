#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs SCRIPT as root inside Debian's arm64 kernel under QEMU, on a board made of
# the kernel's GPIO simulator (a chip labelled as the Pi's) and a /dev/spidev0.0
# answered by the project's L3G4200D model, with the character-device builds of
# the programs in /opt/board/bin. Exits with SCRIPT's status; 125 and one line
# when the VM cannot be set up or booted, 124 when a run outlasts 180 s.
# Usage: scripts/kernel-vm.sh [--arch armhf|arm64] [--scenario FILE] SCRIPT
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=$root/build/kernel-vm
RUN_TIMEOUT_S=180

fail() {
  echo "kernel-vm: $*" >&2
  exit 125
}
usage() { fail "usage: scripts/kernel-vm.sh [--arch armhf|arm64] [--scenario FILE] SCRIPT"; }

arch=armhf
scenario=
while [ $# -gt 0 ]; do
  case $1 in
    --arch) [ $# -ge 2 ] || usage; arch=$2; shift 2 ;;
    --scenario) [ $# -ge 2 ] || usage; scenario=$2; shift 2 ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] || usage
script=$1
case $arch in
  armhf) triplet=arm-linux-gnueabihf ;;
  arm64) triplet=aarch64-linux-gnu ;;
  *) fail "unknown architecture '$arch' (armhf or arm64)" ;;
esac
[ -r "$script" ] && [ -f "$script" ] || fail "cannot read the script $script"
if [ -n "$scenario" ] && ! error=$(cat -- "$scenario" 2>&1 >/dev/null); then
  echo "boardsim: $scenario: cannot read: ${error##*: }" >&2
  exit 2
fi

mkdir -p "$cache" || fail "cannot create $cache"
run=$(mktemp -d "$cache/run.XXXXXX") || fail "cannot create a run folder in $cache"
trap 'rm -rf "$run"' EXIT

# Everything shared between runs is made under one lock, so parallel tests
# neither build the same tree twice nor see half-made modules.
set_up() {
  "$root/scripts/setup.sh" kernel-vm arm64 "$arch" >> "$cache/setup.log" 2>&1 ||
    fail "could not install what the VM needs (see build/kernel-vm/setup.log)"
  abi=$(cat "$cache/abi") || fail "setup.sh did not record the kernel ABI"
  local debs=$cache/debs/$abi
  kernel=$cache/$abi/root
  if [ ! -e "$kernel/.unpacked" ]; then
    rm -rf "$kernel" && mkdir -p "$kernel" || fail "cannot create $kernel"
    for deb in "$debs"/linux-image-*.deb "$debs"/linux-headers-*.deb "$debs"/busybox-static_*.deb; do
      dpkg-deb -x "$deb" "$kernel" || fail "cannot unpack $(basename "$deb")"
    done
    # The headers' build tools are the host's own (amd64) linux-kbuild package.
    local kbuild
    kbuild=$(readlink "$kernel/usr/src/linux-headers-$abi-arm64/scripts") || fail "the arm64 headers have no scripts link"
    kbuild=${kbuild#../../lib/}
    kbuild=${kbuild%/scripts}
    [ -d "/usr/lib/$kbuild" ] || fail "/usr/lib/$kbuild is missing (package $kbuild)"
    ln -sfn "/usr/lib/$kbuild" "$kernel/usr/lib/$kbuild" && touch "$kernel/.unpacked" || fail "cannot link $kbuild"
  fi
  build_modules "$debs"
  build_tree "$arch" kernel_vm_programs
  build_tree arm64 kernel_vm_tools
}

# gpio-sim and irq_sim from the kernel's own source, patched, built against the
# VM kernel's headers; rebuilt when a patch changes.
build_modules() {
  local debs=$1 source=$cache/$abi/source
  modules=$cache/$abi/modules
  local patches=("$root"/kernelvm/patches/*.patch)
  local newest
  newest=$(ls -t "${patches[@]}" | head -1)
  [ -e "$modules/gpio-sim.ko" ] && [ "$modules/gpio-sim.ko" -nt "$newest" ] && return
  local files=(drivers/gpio/gpio-sim.c drivers/gpio/gpiolib.h kernel/irq/irq_sim.c)
  if [ ! -e "$source/.unpacked" ]; then
    rm -rf "$source" && mkdir -p "$source" || fail "cannot create $source"
    dpkg-deb --fsys-tarfile "$debs"/linux-source-*.deb | tar -xO --wildcards './usr/src/linux-source-*.tar.xz' |
      tar -xJ -f - -C "$source" --strip-components=1 "${files[@]/#/linux-source-6.1/}" && touch "$source/.unpacked" ||
      fail "cannot unpack gpio-sim and irq_sim from linux-source-6.1"
  fi
  rm -rf "$modules" && mkdir -p "$modules/tree" || fail "cannot create $modules"
  (cd "$source" && cp --parents "${files[@]}" "$modules/tree") || fail "cannot copy the module sources"
  for patch in "${patches[@]}"; do
    patch -s -d "$modules/tree" -p1 < "$patch" || fail "patch $(basename "$patch") does not apply"
  done
  cp "$modules"/tree/drivers/gpio/* "$modules"/tree/kernel/irq/* "$modules" &&
    echo 'obj-m += gpio-sim.o irq_sim.o' > "$modules/Kbuild" || fail "cannot lay out the module build"
  make -s -C "$kernel/usr/src/linux-headers-$abi-arm64" ARCH=arm64 CROSS_COMPILE=aarch64-linux-gnu- \
    M="$modules" modules >> "$cache/modules.log" 2>&1 || fail "gpio-sim did not build (see build/kernel-vm/modules.log)"
}

build_tree() {
  local preset=$1 target=$2
  if [ ! -e "$root/build/$preset/CMakeCache.txt" ]; then
    (cd "$root" && cmake --preset "$preset") >> "$cache/build.log" 2>&1 ||
      fail "cmake --preset $preset failed (see build/kernel-vm/build.log)"
  fi
  cmake --build "$root/build/$preset" --target "$target" -j "$(nproc)" >> "$cache/build.log" 2>&1 ||
    fail "the $preset build of $target failed (see build/kernel-vm/build.log)"
}

exec 9> "$cache/lock" || fail "cannot open $cache/lock"
flock 9 || fail "cannot lock $cache/lock"
set_up
flock -u 9

# copy_with_libraries ELF...: each one's loader and shared libraries, found by
# their NEEDED entries in the target's multiarch folders, go in at the paths
# the loader searches.
copy_with_libraries() {
  local pending=("$@") seen=" " file
  while [ ${#pending[@]} -gt 0 ]; do
    file=${pending[0]}
    pending=("${pending[@]:1}")
    local interp
    interp=$(readelf -l "$file" | sed -n 's/.*Requesting program interpreter: \(.*\)]/\1/p')
    if [ -n "$interp" ] && [ ! -e "$rootfs$interp" ]; then
      mkdir -p "$rootfs$(dirname "$interp")" && cp -L "$interp" "$rootfs$interp" || fail "cannot copy the loader $interp"
    fi
    for needed in $(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
      [[ $seen == *" $needed "* ]] && continue
      seen+="$needed "
      local found=
      for dir in /usr/lib/$triplet /lib/$triplet; do
        [ -e "$dir/$needed" ] && found=$dir/$needed && break
      done
      [ -n "$found" ] || fail "$(basename "$file") needs $needed, not found in /usr/lib/$triplet"
      cp -L "$found" "$rootfs/lib/$triplet/$needed" || fail "cannot copy $needed"
      pending+=("$found")
    done
  done
}

rootfs=$run/root
mkdir -p "$rootfs"/{bin,etc,kernel-vm,lib/modules/kernel-vm,lib/$triplet,opt/board/bin,usr/local/bin} ||
  fail "cannot lay out the VM's root"
cp "$kernel/bin/busybox" "$rootfs/bin/" &&
  install -m 0755 "$root/kernelvm/init" "$rootfs/init" &&
  cp "$root/kernelvm/as-pi" "$root"/build/arm64/kernel-vm/{on-tty,spidev-server} "$rootfs/usr/local/bin/" &&
  cp "$modules"/*.ko "$kernel"/lib/modules/"$abi"-arm64/kernel/{fs/configfs/configfs,fs/fuse/fuse,fs/fuse/cuse,drivers/virtio/virtio_mmio,drivers/char/virtio_console}.ko \
    "$rootfs/lib/modules/kernel-vm/" &&
  cp "$script" "$rootfs/kernel-vm/script" || fail "cannot fill the VM's root"
if [ -n "$scenario" ]; then
  # The model's faults name the file as the caller gave it.
  cp "$scenario" "$rootfs/kernel-vm/scenario.json" && printf '%s' "$scenario" > "$rootfs/kernel-vm/scenario-name" ||
    fail "cannot copy the scenario"
fi
programs=()
for program in "$root/build/$arch"/bin/cdev/* "$root/build/$arch/bin/w1_temp"; do
  [ -f "$program" ] || continue
  cp "$program" "$rootfs/opt/board/bin/" || fail "cannot copy $program"
  programs+=("$program")
done
[ ${#programs[@]} -gt 0 ] && copy_with_libraries "${programs[@]}"
(cd "$rootfs" && find . | cpio -o -H newc -R 0:0 --quiet | gzip -1 > "$run/initrd.gz") ||
  fail "cannot pack the initramfs"

ports=()
for name in out err status; do
  ports+=(-chardev "file,id=$name,path=$run/$name" -device "virtserialport,chardev=$name,name=$name")
done
timeout -k 5 "$RUN_TIMEOUT_S" qemu-system-aarch64 -M virt -cpu cortex-a53 -smp 2 -m 1024 \
  -display none -monitor none -no-reboot -nic none -serial "file:$run/console" \
  -kernel "$kernel/boot/vmlinuz-$abi-arm64" -initrd "$run/initrd.gz" \
  -append "console=ttyAMA0 panic=-1 quiet" \
  -device virtio-serial-device "${ports[@]}" 2> "$run/qemu.err"
qemu_status=$?

cat "$run/out" 2>/dev/null
cat "$run/err" >&2 2>/dev/null
if [ $qemu_status -eq 124 ]; then
  echo "kernel-vm: the run did not finish within $RUN_TIMEOUT_S s" >&2
  exit 124
fi
[ $qemu_status -eq 0 ] || fail "qemu-system-aarch64 failed: $(tail -1 "$run/qemu.err")"
status=$(cat "$run/status" 2>/dev/null)
if [ -z "$status" ]; then
  cp "$run/console" "$cache/console.log"
  fail "the VM stopped before the script ended (its console: build/kernel-vm/console.log)"
fi
exit "$status"
