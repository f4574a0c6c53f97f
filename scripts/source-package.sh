#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian source package built as a distribution builds it, and checked
# as its maintainer checks it. For each architecture (armel, armhf and arm64
# unless named), side by side:
#   - a fresh minbase chroot (mmdebstrap) that gets only build-essential, the
#     cross build-essential and the declared Build-Depends, so a missing one
#     fails the build;
#   - dpkg-buildpackage -a ARCH -Pcross,nocheck there, as a user, not root;
#     then, with the check's Build-Depends added, a second build in another
#     folder with the check on (w1_temp's refusals under qemu-user, armel's
#     on an ARM1176), which must give the same .debs byte for byte;
#   - lintian on the .changes (source and binaries), failing on any warning;
#   - what the packages say against what they hold (tests/package_words.sh);
#   - piuparts on each package, in a chroot of the build machine's
#     architecture with ARCH added;
#   - the autopkgtests (debian/tests) in that chroot, under
#     autopkgtest-virt-unshare, the ARM programs run by qemu-user.
# The chroots' packages come from the main suites the build machine's APT
# uses, without the security suite: it carries no armel, so libc6:armel
# would be a point release behind the build machine's libc6 and could not be
# installed beside it.
# Everything goes in build/source-package/ (a folder per architecture, each
# step's log in it). Ends non-zero when any step fails; the last lines name
# them. Needs root (mmdebstrap's root mode, piuparts): scripts/setup.sh
# source-package installs the tools.
# Usage: scripts/source-package.sh [ARCH...]
set -euo pipefail
# shellcheck source=scripts/lib/arguments.sh
. "$(dirname "$0")/lib/arguments.sh"
architectures=(armel armhf arm64)
operands "$@"
arches=()
for arch in "${OPERANDS[@]}"; do
  [[ " ${architectures[*]} " == *" $arch "* ]] || refuse "unknown architecture '$arch' (${architectures[*]})"
  [[ " ${arches[*]} " != *" $arch "* ]] || refuse "architecture '$arch' named twice"
  arches+=("$arch")
done
[ ${#arches[@]} -gt 0 ] || arches=("${architectures[@]}")
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "source-package.sh: run it as root (mmdebstrap's root mode, piuparts)" >&2; exit 2; }
out=$PWD/build/source-package
native=$(dpkg --print-architecture)
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")

remove_own_build_path "$out" && mkdir -p "$out"
dsc=$(scripts/export-source-package.sh "$out/source")
version=$(dpkg-parsechangelog -S Version)
echo "== source package: ${dsc##*/}"

# The Debian suites of the build machine's APT, one "deb" line each.
# shellcheck disable=SC2016 # APT's own placeholders
apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Identifier: Packages' | sort -u |
  awk -v suite="$suite" '$2 == suite || $2 == suite "-updates" { print "deb " $1 " " $2 " main" }' >"$out/sources.list"
[ -s "$out/sources.list" ] || { echo "source-package.sh: APT has no $suite suite to make a chroot from" >&2; exit 1; }

# build ARCH: both builds in one fresh chroot; their results in ARCH/first
# and ARCH/again-in-another-folder.
build() {
  local arch=$1 dir=$out/$1
  cat >"$dir/build-in-chroot.sh" <<EOF
set -eu
export DEBIAN_FRONTEND=noninteractive
cd /build
# As sbuild does for a cross build: the host's C and C++ libraries as
# packages, which dh_shlibdeps reads.
apt-get install -y -q --no-install-recommends crossbuild-essential-$arch libc6-dev:$arch libstdc++-12-dev:$arch
apt-get build-dep -y -q -a $arch -Pcross,nocheck ./${dsc##*/}
useradd --create-home builder
# build FOLDER PROFILES
build() {
  mkdir -p /build/\$1 && chown builder /build/\$1
  runuser -u builder -- sh -c "cd /build/\$1 && dpkg-source -x ../${dsc##*/} pi-addon-board-$version >/dev/null &&
    cd pi-addon-board-$version && dpkg-buildpackage -a $arch -P\$2 -us -uc >../build.log 2>&1" ||
    { tail -n 40 /build/\$1/build.log; exit 1; }
  rm -rf /build/\$1/pi-addon-board-$version
}
build first cross,nocheck
apt-get build-dep -y -q -a $arch -Pcross ./${dsc##*/}
build again-in-another-folder cross
EOF
  # shellcheck disable=SC2016 # mmdebstrap gives the hooks the chroot as $1
  mmdebstrap --variant=minbase --architectures="$native,$arch" \
    --customize-hook='mkdir "$1/build"' \
    --customize-hook="copy-in $dsc ${dsc%.dsc}.tar.xz $dir/build-in-chroot.sh /build" \
    --customize-hook='chroot "$1" sh /build/build-in-chroot.sh' \
    --customize-hook="copy-out /build/first /build/again-in-another-folder $dir" \
    "$suite" /dev/null - <"$out/sources.list"
}

# same ARCH: the two builds' packages, byte for byte.
same() {
  local dir=$out/$1 deb status=0
  for deb in "$dir"/first/*.deb; do
    cmp "$deb" "$dir/again-in-another-folder/${deb##*/}" || status=1
  done
  return $status
}

# The chroot the packages are installed in: the build machine's
# architecture, every ARCH's C and C++ libraries beside its own, qemu-user,
# and dpkg-dev and apt-utils, with which autopkgtest unpacks the source and
# serves the packages; its package lists kept, so that installing the
# packages downloads nothing.
testbed() {
  local includes=qemu-user,dpkg-dev,apt-utils arch
  for arch in "${arches[@]}"; do includes+=,libc6:$arch,libstdc++6:$arch; done
  mmdebstrap --variant=minbase --architectures="$native,$(IFS=,; echo "${arches[*]}")" --include="$includes" \
    --skip=cleanup/apt/lists "$suite" "$out/testbed.part.tar.gz" - <"$out/sources.list"
}

piuparts_each() {
  local deb status=0 mirror
  mirror=$(awk 'NR == 1 { print $2 }' "$out/sources.list")
  for deb in "$out/$1"/first/*.deb; do
    [[ $deb != *-dbgsym_* ]] || continue
    echo "piuparts ${deb##*/}"
    # APT leaves that folder behind when apt-utils, which autopkgtest needs
    # in the testbed, extracts the debconf templates of what it installs.
    piuparts --basetgz="$out/testbed.tar.gz" --distribution="$suite" --mirror="$mirror main" \
      --extra-repo="deb $mirror $suite-updates main" --no-upgrade-test \
      --ignore=/var/cache/debconf/tmp.ci/ "$deb" >"$out/$1/piuparts-${deb##*/}.log" 2>&1 ||
      { tail -n 30 "$out/$1/piuparts-${deb##*/}.log"; status=1; }
  done
  return $status
}

# The emulator that runs ARCH's programs here; armel's as the BCM2835's ARM1176.
emulator() {
  case $1 in
    armel) echo "qemu-arm -cpu arm1176" ;;
    armhf) echo qemu-arm ;;
    arm64) echo qemu-aarch64 ;;
  esac
}

autopkgtests() {
  autopkgtest "$out/$1/first/pi-addon-board_${version}_$1.changes" --env="EMULATOR=$(emulator "$1")" \
    -- unshare --arch "$native" --release "$suite" --tarball "$out/testbed.tar.gz"
}

# step NAME LOG COMMAND...: runs a step, its output in LOG; a failure shows
# the log's end and is noted in $out/failed. Returns the step's status.
step() {
  local name=$1 log=$2 start=$SECONDS
  shift 2
  if "$@" >"$log" 2>&1; then
    echo "== $name: passed ($((SECONDS - start)) s)"
  else
    tail -n 40 "$log"
    echo "== $name: FAILED ($((SECONDS - start)) s), log $log"
    echo "$name" >>"$out/failed"
    return 1
  fi
}

# The testbed, under its own name once it is whole.
testbed_whole() {
  step "testbed chroot" "$out/testbed.log" testbed && mv "$out/testbed.part.tar.gz" "$out/testbed.tar.gz"
  touch "$out/testbed.done"
}

# Each architecture's steps in turn; its packages wait for the testbed.
architecture() {
  local arch=$1 changes=$out/$1/first/pi-addon-board_${version}_$1.changes
  step "$arch: the builds in a fresh chroot" "$out/$arch/chroot.log" build "$arch" || return 0
  step "$arch: the second build gives the same bytes" "$out/$arch/same.log" same "$arch"
  step "$arch: lintian" "$out/$arch/lintian.log" lintian --fail-on error,warning "$changes"
  step "$arch: the descriptions say what the packages hold" "$out/$arch/words.log" \
    tests/package_words.sh "$out/$arch"/first/pi-addon-board{,-cdev}_"${version}_$arch.deb"
  while [ ! -e "$out/testbed.done" ]; do sleep 1; done
  [ -e "$out/testbed.tar.gz" ] || return 0
  step "$arch: piuparts" "$out/$arch/piuparts.log" piuparts_each "$arch"
  step "$arch: autopkgtest" "$out/$arch/autopkgtest.log" autopkgtests "$arch"
}

start=$SECONDS
testbed_whole &
pids=($!)
for arch in "${arches[@]}"; do
  mkdir -p "$out/$arch"
  architecture "$arch" &
  pids+=($!)
done
wait "${pids[@]}"
echo "== in all: $((SECONDS - start)) s"

if [ -e "$out/failed" ]; then
  sed 's/^/FAILED: /' "$out/failed" >&2
  exit 1
fi
echo "source package: every step passed for ${arches[*]}"
