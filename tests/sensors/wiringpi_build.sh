#!/bin/sh
# wiringpi_build.sh SOURCE CC [TOOLCHAIN [EMULATOR]]: the wiringPi path of
# the build, on a machine without wiringPi and, as far as the build can
# tell, without libi2c: a stand-in wiringPi (tests/sensors/wiringpi) is
# built into a scratch prefix, the project is configured against it with
# libi2c hidden, test_light is built and run. It must link the stand-in:
# three readings of count 21 through it, "Lux: 42" each.
set -eu
src=$1 cc=$2 toolchain=${3:-} emulator=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "wiringpi_build: $*" >&2; exit 1; }

mkdir -p "$dir/prefix/lib" "$dir/prefix/include"
cp "$here/wiringpi/include/"*.h "$dir/prefix/include/"
"$cc" -shared -fPIC -I"$here/wiringpi/include" "$here/wiringpi/standin.c" \
  -o "$dir/prefix/lib/libwiringPi.so" || fail "the stand-in did not build"

# The check of the fused colour passes proves nothing here and costs most
# of a configure under an emulator: left out.
cmake -S "$src" -B "$dir/build" -DCMAKE_PREFIX_PATH="$dir/prefix" \
  -DCMAKE_DISABLE_FIND_PACKAGE_LibI2C=ON -DBINBOT_TESTS=OFF -DBINBOT_BENCH=OFF \
  -DBINBOT_FUSED_PASSES=OFF -DBINBOT_WERROR=ON \
  ${toolchain:+-DCMAKE_TOOLCHAIN_FILE=$toolchain} >"$dir/configure.log" 2>&1 ||
  { cat "$dir/configure.log" >&2; fail "configure failed without libi2c"; }
grep -q "I2C: wiringPi ($dir/prefix/lib/libwiringPi.so)" "$dir/configure.log" ||
  { cat "$dir/configure.log" >&2; fail "the stand-in wiringPi was not found"; }
cmake --build "$dir/build" --target test_light >"$dir/build.log" 2>&1 ||
  { cat "$dir/build.log" >&2; fail "test_light did not build on the wiringPi path"; }

$emulator "$dir/build/tools/test_light" </dev/null >"$dir/out" 2>"$dir/err" ||
  { cat "$dir/err" >&2; fail "test_light failed"; }
printf 'Lux: 42\nLux: 42\nLux: 42\n' | cmp -s - "$dir/out" ||
  { cat "$dir/out" "$dir/err" >&2; fail "not three readings of 42"; }
grep -qx 'wiringPi stand-in: setup 0x39' "$dir/err" || fail "no set-up through the stand-in"
[ "$(grep -cx 'wiringPi stand-in: delay 500' "$dir/err")" -eq 3 ] || fail "not three waits of 500 ms"
echo "wiringPi path: test_light built without libi2c and read through the stand-in"
