#!/usr/bin/env bash
# The command-line conventions of every program of ours, from the outside:
# -V/--version (the release and the commit), -h/--help, a bad option refused
# with one line and status 2, --name=value, -- before an operand that starts
# with a dash; test_light keeps ignoring its arguments. Then each program's
# bash completion, as the build made it, sourced into bash and asked as bash
# asks it: it offers the options --help lists, a value's choices, file or
# directory names where a value or an operand is one.
# Usage: conventions.sh VERSION COMPLETION_DIR NAME=PROGRAM...  (PROGRAM may be
# a script that runs the program under an emulator)
set -euo pipefail
version=$1 completions=$2
shift 2
declare -A path
for pair in "$@"; do path[${pair%%=*}]=${pair#*=}; done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "conventions: $*" >&2; exit 1; }
cd "$dir"

for name in binbot-sim binbot-expand-trace binbot-campaign binbot-camera test_light_sim; do
  [ -n "${path[$name]:-}" ] || continue
  p=${path[$name]}
  for v in --version -V; do
    out=$("$p" "$v") || fail "$name $v: status $?"
    [[ $out =~ ^$name\ ${version//./\\.}\ \(commit\ [0-9a-f]{7,}(-dirty)?\)$ ]] ||
      [[ $out =~ ^$name\ ${version//./\\.}\ \(commit\ unknown\)$ ]] || fail "$name $v: '$out'"
  done
  for h in --help -h; do
    "$p" "$h" >help.out 2>help.err || fail "$name $h: status $?"
    head -n 1 help.out | grep -q "^usage: $name " || fail "$name $h: no usage line"
    [ ! -s help.err ] || fail "$name $h wrote to stderr"
  done
  rc=0
  "$p" --no-such-option >bad.out 2>bad.err || rc=$?
  [ "$rc" -eq 2 ] || fail "$name --no-such-option: status $rc"
  [ ! -s bad.out ] && [ "$(wc -l <bad.err)" -eq 1 ] || fail "$name --no-such-option: $(cat bad.err)"
  grep -q "^$name: unknown option '--no-such-option'" bad.err || fail "$name: $(cat bad.err)"
  rc=0
  "$p" --version=1 >/dev/null 2>bad.err || rc=$?
  [ "$rc" -eq 2 ] && grep -qx "$name: --version takes no value" bad.err || fail "$name --version=1: $rc"
done

# --name=value as --name value; -- before a file named like an option.
sim=${path[binbot-sim]}
"$sim" --seed=7 --visits=1 --camera=geometric --quiet --trace=-x </dev/null >eq.out 2>eq.err
"$sim" --seed 7 --visits 1 --camera geometric --quiet --trace spaced.trace </dev/null >sp.out 2>sp.err
cmp eq.out sp.out && cmp eq.err sp.err && cmp -- -x spaced.trace || fail "--name=value ran another run"
expand=${path[binbot-expand-trace]}
"$expand" -- -x >expanded || fail "binbot-expand-trace -- -x: status $?"
[ -s expanded ] || fail "binbot-expand-trace -- -x: nothing expanded"
rc=0
"$expand" -x >/dev/null 2>bad.err || rc=$?
[ "$rc" -eq 2 ] || fail "binbot-expand-trace -x: status $rc (-x read as a file?)"

# test_light ignores its arguments: --version is no reason to print one. It
# gives up at once where there is no light sensor; where there is one, it
# runs until stopped.
if [ -n "${path[test_light]:-}" ]; then
  timeout 5 "${path[test_light]}" --version --help >light.out 2>light.err </dev/null || true
  if grep -q "$version\|usage" light.out light.err; then fail "test_light answered --version or --help"; fi
fi

# ---- completion ----
# complete NAME WORD...: the replies of NAME's completion with the cursor at
# the end of the last WORD, the words split as bash splits them (an '=' is
# a word of its own).
complete_words() {
  local name=$1
  shift
  bash --norc --noprofile -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    fn=$(complete -p "$1" | sed "s/.*-F \([^ ]*\) .*/\1/")
    "$fn"
    printf "%s\n" "${COMPREPLY[@]}"' bash "$completions/$name" "$name" "$@" | sed '/^$/d' | sort
}
expect() {  # NAME "EXPECTED LINES" WORD...
  local name=$1 expected=$2
  shift 2
  local got
  got=$(complete_words "$name" "$@")
  [ "$got" = "$(printf '%s' "$expected" | sort)" ] ||
    fail "$name $*<TAB>: got [$(echo $got)], expected [$(echo $expected)]"
}

for name in binbot-sim binbot-expand-trace binbot-campaign binbot-camera; do
  [ -n "${path[$name]:-}" ] || continue
  [ -f "$completions/$name" ] || fail "no completion for $name in $completions"
  "${path[$name]}" --bash-completion | cmp - "$completions/$name" || fail "$name: stale completion"
  bash -n "$completions/$name" || fail "$name: completion is not bash"
  # Every option --help names, and no other.
  "${path[$name]}" --help | grep -oE '^  (-[a-zA-Z], )?--[a-z][a-z0-9-]*' |
    sed 's/^  //; s/, /\n/' | sort >help.options
  complete_words "$name" "$name" - >offered
  cmp help.options offered || fail "$name: completion offers $(comm -3 help.options offered | tr -s '\n\t' '  ')"
done

mkdir completing && cd completing
mkdir folder
touch file.trace ./-dash
expect binbot-sim "--camera" binbot-sim --cam
expect binbot-sim "geometric
rendered" binbot-sim --camera ''
expect binbot-sim "rendered" binbot-sim --camera = r
expect binbot-sim "" binbot-sim --seed ''
expect binbot-sim "file.trace" binbot-sim --trace = file
expect binbot-sim "file.trace" binbot-sim --quiet --svg fi
expect binbot-sim "" binbot-sim --quiet = ''
expect binbot-sim "" binbot-sim --quiet ''
expect binbot-expand-trace "file.trace" binbot-expand-trace fi
expect binbot-expand-trace "-dash" binbot-expand-trace -- -d
expect binbot-campaign "--replay" binbot-campaign --rep
if [ -n "${path[binbot-camera]:-}" ]; then
  expect binbot-camera "folder" binbot-camera --annotate ''
  expect binbot-camera "-dash
file.trace
folder" binbot-camera --once ''
fi
echo "conventions: ok"
