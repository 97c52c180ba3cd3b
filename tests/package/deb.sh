#!/bin/sh
# deb.sh BUILD ARCH [EMULATOR]: `make package` of the build tree BUILD, made
# into a scratch folder and looked at without installing it (installed
# headers could shadow the tree's): its name, its contents, its Depends, that
# apt could install it with what the archive offers, and that test_light
# from it starts and gives up where there is no I2C bus.
set -eu
build=$1 arch=$2 emulator=${3:-}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "deb: $*" >&2; exit 1; }

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
cpack --config "$build/CPackConfig.cmake" -B "$dir" >"$dir/cpack.log" 2>&1 ||
  { cat "$dir/cpack.log" >&2; fail "cpack failed"; }
deb="$dir/binbot_${version}_${arch}.deb"
[ -f "$deb" ] || { ls "$dir" >&2; fail "no binbot_${version}_${arch}.deb"; }

[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "Architecture is not $arch"
dpkg-deb -c "$deb" | awk '{print $6}' >"$dir/contents"
for f in ./usr/bin/test_light ./usr/bin/binbot-sim ./usr/bin/binbot-expand-trace \
         ./usr/include/binbot/common/robot.h \
         ./usr/include/binbot/sensors/light.h ./usr/include/binbot/vision/color_binarize.h; do
  grep -qx "$f" "$dir/contents" || fail "$f is not in the package"
done
for f in libbinbot_collect.a cmake/binbot/binbotConfig.cmake pkgconfig/binbot-collect.pc \
         pkgconfig/binbot-clock-posix.pc; do
  grep -q "^\./usr/lib/[^/]*-linux-gnu[^/]*/$f\$" "$dir/contents" || fail "$f is not under /usr/lib/<triplet>"
done
if grep -q 'return_search.h' "$dir/contents"; then fail "a private header is in the package"; fi

depends=$(dpkg-deb -f "$deb" Depends)
for d in libopencv-core-dev libopencv-imgproc-dev libcurl4-openssl-dev 'libc6 (>=' 'libcurl4 (>='; do
  case "$depends" in *"$d"*) ;; *) fail "Depends lacks $d: $depends" ;; esac
done

apt-get install --simulate "$deb" >"$dir/apt.log" 2>&1 ||
  { cat "$dir/apt.log" >&2; fail "apt cannot install it"; }
grep -Eq '^Inst binbot(:[a-z0-9]+)? ' "$dir/apt.log" || { cat "$dir/apt.log" >&2; fail "apt would not install binbot"; }

dpkg-deb -x "$deb" "$dir/root"
rc=0
BINBOT_I2C_BUS=/nonexistent/binbot/i2c-1 $emulator "$dir/root/usr/bin/test_light" \
  </dev/null >"$dir/out" 2>"$dir/err" || rc=$?
[ "$rc" -eq 1 ] || { cat "$dir/err" >&2; fail "test_light exit status $rc, not 1"; }
grep -qx 'test_light: no light sensor at I2C address 0x39, giving up' "$dir/err" ||
  { cat "$dir/err" >&2; fail "test_light did not give up with its message"; }
echo "deb: binbot_${version}_${arch}.deb: contents, Depends, apt and test_light ok"
