#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What every script does with its arguments before it does anything else,
# sourced by each: its usage is the comment at its top (its "Usage:" lines
# first), a wrong argument is one line and status 2, and what it removes is
# its own, under build/.

# The repository's root, whichever script sourced this one from wherever.
repository_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)

# usage: the script's top comment, after its licence line, as help.
usage() {
  awk 'NR > 1 && !/^#/ { exit }
       /^# Usage:/ { print substr($0, 3); next }
       NR > 2 { rest = rest substr($0, 3) "\n" }
       END { printf "\n%s", rest }' "$0"
}

# refuse WHAT: one line naming what is wrong with the arguments, and the
# command as its usage names it, status 2.
refuse() {
  echo "${0##*/}: $* (try '$(usage | awk 'NR == 1 { print $2 }') --help')" >&2
  exit 2
}

# answer_help ARG...: -h or --help before any "--" shows the usage, status 0.
answer_help() {
  local arg
  for arg in "$@"; do
    case $arg in
      --) return ;;
      -h | --help) usage; exit 0 ;;
    esac
  done
}

# operands ARG...: the arguments as OPERANDS, help answered and any option
# refused; a "--" lets the operands after it start with "-".
operands() {
  answer_help "$@"
  OPERANDS=()
  local arg options=1
  for arg in "$@"; do
    if [ -n "$options" ] && [ "$arg" = -- ]; then
      options=
    elif [ -n "$options" ] && [[ $arg == -?* ]]; then
      refuse "unknown option '$arg'"
    else
      OPERANDS+=("$arg")
    fi
  done
}

# no_operands ARG...: a script that takes no arguments.
no_operands() {
  operands "$@"
  [ ${#OPERANDS[@]} -eq 0 ] || refuse "unexpected argument '${OPERANDS[0]}'"
}

# remove_own_build_path PATH: removes PATH, which must lie inside build/ of
# the repository (symbolic links resolved), never build/ itself or anything
# outside it.
remove_own_build_path() {
  local path
  path=$(realpath -m -- "$1")
  case $path in
    "$repository_root"/build/?*) rm -rf -- "$path" ;;
    *) echo "${0##*/}: will not remove $1: it is not inside $repository_root/build" >&2; exit 1 ;;
  esac
}
