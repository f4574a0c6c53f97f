#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command as a Pi's default user would start it: not root (uid 1000),
# with a /dev/gpiomem that user may map, a 64 KiB file standing in for the
# GPIO block, and no access to /dev/mem. Private user and mount namespaces, so
# nothing outside changes and no root is needed. An inner user namespace maps
# uid 1000, because the bcm2835 library takes any uid 0, a user namespace's
# root included, for root and would open /dev/mem instead.
# --root: runs the command as the namespaces' root instead, as a root user on a
# PC would start it: the library opens /dev/mem, which is not there either.
# --gpiomem-denied: the user may not open /dev/gpiomem, as one outside the
# group gpio on a Pi (mode 0000, as the namespaces' user owns the file).
# Usage: scripts/with-gpiomem.sh [--root | --gpiomem-denied] -- COMMAND [ARG...]
# Ends with the command's status, with 2 and one line for a wrong argument, or
# with 125 and a one-line reason when the namespaces or the mounts cannot be
# made.
set -euo pipefail
# shellcheck source=scripts/lib/arguments.sh
. "$(dirname "$0")/lib/arguments.sh"

me=with-gpiomem.sh
die() {
  echo "$me: $*" >&2
  exit 125
}

inner_user=pi
gpiomem_mode=0666
answer_help "$@"
case ${1:-} in
  --root) inner_user=root; shift ;;
  --gpiomem-denied) gpiomem_mode=0000; shift ;;
  --) ;;
  -?*) refuse "unknown option '$1'" ;;
esac
[ "${1:-}" = -- ] || refuse "missing -- COMMAND"
[ $# -ge 2 ] || refuse "missing COMMAND after --"
shift
command -v unshare >/dev/null || die "cannot make private namespaces: unshare is not installed"
reason=$(unshare --user --map-root-user --mount true 2>&1) ||
  die "cannot make private namespaces (unshare --user --mount): ${reason%%$'\n'*}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
truncate -s 64K "$scratch/gpiomem"
chmod "$gpiomem_mode" "$scratch/gpiomem"
mkdir "$scratch/dev"

# /dev is a fresh tmpfs holding only the devices a program may need, so
# /dev/mem is simply not there.
# shellcheck disable=SC2016 # the inner script expands its own variables
unshare --user --map-root-user --mount --propagation private -- bash -c '
  me=$0 scratch=$1 inner_user=$2
  shift 2
  set -e
  {
    mount --rbind /dev "$scratch/dev"
    mount -t tmpfs -o mode=0755 tmpfs /dev
    for name in null zero full random urandom tty gpiomem; do
      touch "/dev/$name"
      if [ $name = gpiomem ]; then source=$scratch/gpiomem; else source=$scratch/dev/$name; fi
      mount --bind "$source" "/dev/$name"
    done
  } 2>"$scratch/mount-errors" || { echo "$me: cannot set up /dev: $(head -n 1 "$scratch/mount-errors")" >&2; exit 125; }
  if [ "$inner_user" = pi ]; then
    exec unshare --user --map-user=1000 --map-group=1000 -- "$@"
  fi
  exec "$@"' "$me" "$scratch" "$inner_user" "$@"
