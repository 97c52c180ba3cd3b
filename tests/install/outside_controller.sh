#!/bin/sh
# outside_controller.sh BUILD CC CXX PKG_CONFIG [TOOLCHAIN [EMULATOR]]:
# installs the build tree BUILD into a scratch prefix and builds the
# controller of tests/install/controller against it twice, once through the
# CMake package and once through the pkg-config files, with the compilers and
# pkg-config given (a cross tree gives its toolchain file and the emulator
# that runs its programs). Each build's programs must run: the patrol finds
# its target, the light program finds no bus where there is none, and each
# library linked alone (controller/alone.list) starts.
set -eu
build=$1 cc=$2 cxx=$3 pkg_config=$4
toolchain=${5:-} emulator=${6:-}
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "outside_controller: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$dir/prefix" >"$dir/install.log" 2>&1 ||
  { cat "$dir/install.log" >&2; fail "install failed"; }
[ -f "$dir/prefix/include/binbot/common/robot.h" ] || fail "no common/robot.h under include/binbot"
[ -f "$dir/prefix/include/binbot/collect/notify_settings.h" ] || fail "no collect/notify_settings.h under include/binbot"
for private in return_search.h notify_settings_internal.h; do
  [ ! -e "$dir/prefix/include/binbot/collect/$private" ] || fail "the private header $private was installed"
done

# check HOW DIR: runs the two programs built in DIR.
check() {
  out=$($emulator "$2/patrol" </dev/null 2>"$dir/patrol.err") ||
    { cat "$dir/patrol.err" >&2; fail "$1: patrol failed"; }
  echo "$out" | grep -q '^patrol: target ahead after 3 looks' || fail "$1: patrol said: $out"
  rc=0
  BINBOT_I2C_BUS=/nonexistent/binbot/i2c-1 $emulator "$2/light_once" >/dev/null 2>"$dir/light.err" || rc=$?
  [ "$rc" -eq 3 ] || { cat "$dir/light.err" >&2; fail "$1: light_once exit status $rc, not 3"; }
  grep -q '^i2c: cannot open /nonexistent/binbot/i2c-1' "$dir/light.err" ||
    fail "$1: light_once did not go through the i2c-dev layer"
  while read -r library entry _; do
    out=$($emulator "$2/alone_$library" 2>&1) || fail "$1: alone_$library failed: $out"
    case "$out" in "alone: ${entry#*:} at "*) ;; *) fail "$1: alone_$library said: $out" ;; esac
  done <"$dir/alone"
  [ -z "$speech" ] && return
  [ -x "$2/speech_memory" ] || fail "$1: the voice was not built"
  out=$($emulator "$2/speech_memory" 2>"$dir/speech.err") ||
    { cat "$dir/speech.err" >&2; fail "$1: speech_memory failed"; }
  echo "$out" | grep -q '^speech_memory: 5 announcements' || fail "$1: speech_memory said: $out"
}
# The lines of controller/alone.list whose library is installed; every
# installed library must have one.
for pc in $(find "$dir/prefix" -name 'binbot-*.pc'); do
  library=$(basename "$pc" .pc | sed 's/^binbot-//' | tr - _)
  grep -q "^$library " "$here/controller/alone.list" ||
    fail "the installed library $library has no line in controller/alone.list"
  grep "^$library " "$here/controller/alone.list"
done >"$dir/alone"

# The CMake package.
cmake -S "$here/controller" -B "$dir/cmake" -DCMAKE_PREFIX_PATH="$dir/prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  ${toolchain:+-DCMAKE_TOOLCHAIN_FILE=$toolchain} >"$dir/cmake.log" 2>&1 &&
  cmake --build "$dir/cmake" --parallel >>"$dir/cmake.log" 2>&1 ||
  { cat "$dir/cmake.log" >&2; fail "find_package build failed"; }

# pkg-config, as a Makefile of a controller would use it.
pc=$(find "$dir/prefix" -name binbot-common.pc)
[ -n "$pc" ] || fail "no binbot-common.pc installed"
export PKG_CONFIG_PATH="${pc%/*}"
mkdir -p "$dir/pc"
patrol_pc="binbot-search binbot-collect binbot-avoid binbot-key-watch binbot-vision binbot-i2c"
light_pc="binbot-light binbot-i2c binbot-clock-posix"
# shellcheck disable=SC2046,SC2086
{
  "$cc" -c "$here/controller/services.c" -o "$dir/pc/services.o" $("$pkg_config" --cflags binbot-common) &&
    "$cc" -c "$here/controller/patrol.c" -o "$dir/pc/patrol.o" $("$pkg_config" --cflags $patrol_pc) &&
    "$cxx" -c "$here/controller/vision.cpp" -o "$dir/pc/vision.o" $("$pkg_config" --cflags $patrol_pc) &&
    "$cc" "$dir/pc/patrol.o" "$dir/pc/services.o" "$dir/pc/vision.o" -o "$dir/pc/patrol" \
      $("$pkg_config" --static --libs $patrol_pc) &&
    "$cc" "$here/controller/light_once.c" -o "$dir/pc/light_once" \
      $("$pkg_config" --cflags $light_pc) $("$pkg_config" --static --libs $light_pc)
} >"$dir/pc.log" 2>&1 || { cat "$dir/pc.log" >&2; fail "pkg-config build failed"; }
# Each library with only the seams it names, in the order a Makefile would
# give them: the library first, then what it leaves to the linker.
while read -r library entry seams; do
  pcs=$(for l in $library $seams; do printf 'binbot-%s ' "$(echo "$l" | tr _ -)"; done)
  extra=""
  case "$entry" in *:*) extra="$here/controller/${entry%%:*}" entry=${entry#*:} ;; esac
  # shellcheck disable=SC2086
  "$cc" -c "$here/controller/alone.c" -DENTRY="$entry" -o "$dir/pc/alone_$library.o" \
    $("$pkg_config" --cflags $pcs) >"$dir/pc.log" 2>&1 &&
    "$cc" "$dir/pc/alone_$library.o" "$dir/pc/services.o" $extra -o "$dir/pc/alone_$library" \
      $("$pkg_config" --cflags --static --libs $pcs) >>"$dir/pc.log" 2>&1 ||
    { cat "$dir/pc.log" >&2; fail "pkg-config: $library alone ($pcs) did not link"; }
done <"$dir/alone"
# The voice, where the package has it: both builds, or neither.
speech=""
if [ -f "${pc%/*}/binbot-speech.pc" ]; then
  speech=yes
  # shellcheck disable=SC2046
  "$cxx" "$here/controller/speech_memory.cpp" -o "$dir/pc/speech_memory" \
    $("$pkg_config" --cflags binbot-speech) $("$pkg_config" --static --libs binbot-speech) \
    >"$dir/speech.log" 2>&1 || { cat "$dir/speech.log" >&2; fail "pkg-config build of the voice failed"; }
fi

# The programs, run through the emulator where there is one.
check "find_package" "$dir/cmake"
check "pkg-config" "$dir/pc"
echo "outside controller: built and ran both ways"
