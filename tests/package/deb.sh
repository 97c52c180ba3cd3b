#!/bin/sh
# deb.sh BUILD ARCH SOURCE [EMULATOR]: `make package` of the build tree BUILD
# (of the sources in SOURCE), made
# into a scratch folder and looked at without installing it (installed
# headers could shadow the tree's): the three packages' names, contents and
# relations, that apt could install them with what the archive offers, that
# the programs are stripped with their debug symbols in the debug package,
# that no build path is left in any file, and that test_light from it starts
# and gives up where there is no I2C bus. With BINBOT_REQUIRE_LINTIAN=1 (make
# package-test), lintian on each package too: no error and no warning; its
# info-level tags are printed.
set -eu
build=$1 arch=$2 source=$3 emulator=${4:-}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "deb: $*" >&2; exit 1; }

config="$build/CPackConfig.cmake"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$config")
revision=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_RELEASE "\(.*\)")$/\1/p' "$config")
[ -n "$version" ] && [ -n "$revision" ] || fail "no version in $config"
cpack --config "$config" -B "$dir" >"$dir/cpack.log" 2>&1 || { cat "$dir/cpack.log" >&2; fail "cpack failed"; }
for p in libbinbot-dev binbot-tools binbot-tools-dbgsym; do
  deb="$dir/${p}_${version}-${revision}_${arch}.deb"
  [ -f "$deb" ] || { ls "$dir" >&2; fail "no ${p}_${version}-${revision}_${arch}.deb"; }
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$p: Architecture is not $arch"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version-$revision" ] || fail "$p: Version is not $version-$revision"
  dpkg-deb -c "$deb" | awk '{print $6}' >"$dir/$p.contents"
  dpkg-deb -x "$deb" "$dir/$p"
  for f in copyright changelog.gz changelog.Debian.gz; do
    grep -qx "./usr/share/doc/$p/$f" "$dir/$p.contents" || fail "$p has no /usr/share/doc/$p/$f"
  done
done
dev="$dir/libbinbot-dev_${version}-${revision}_${arch}.deb"
tools="$dir/binbot-tools_${version}-${revision}_${arch}.deb"
dbgsym="$dir/binbot-tools-dbgsym_${version}-${revision}_${arch}.deb"

# What each holds: the development files in one, the programs in the other.
for f in ./usr/include/binbot/common/robot.h ./usr/include/binbot/sensors/light.h \
         ./usr/include/binbot/vision/color_binarize.h ./usr/include/binbot/collect/notify_settings.h; do
  grep -qx "$f" "$dir/libbinbot-dev.contents" || fail "$f is not in libbinbot-dev"
done
for f in libbinbot_collect.a libbinbot_common.a cmake/binbot/binbotConfig.cmake \
         pkgconfig/binbot-collect.pc pkgconfig/binbot-clock-posix.pc; do
  grep -q "^\./usr/lib/[^/]*-linux-gnu[^/]*/$f\$" "$dir/libbinbot-dev.contents" ||
    fail "$f is not under /usr/lib/<triplet> in libbinbot-dev"
done
if grep -q 'return_search.h\|/usr/bin/' "$dir/libbinbot-dev.contents"; then
  fail "libbinbot-dev holds a private header or a program"
fi
programs="./usr/bin/binbot-sim ./usr/bin/binbot-expand-trace ./usr/bin/binbot-campaign ./usr/libexec/binbot/test_light"
for f in $programs; do
  grep -qx "$f" "$dir/binbot-tools.contents" || fail "$f is not in binbot-tools"
  page=./usr/share/man/man1/$(basename "$f").1.gz
  grep -qx "$page" "$dir/binbot-tools.contents" || fail "$page is not in binbot-tools"
  # A completion for each program that takes options (test_light ignores its arguments).
  completion=./usr/share/bash-completion/completions/$(basename "$f")
  [ "$(basename "$f")" = test_light ] || grep -qx "$completion" "$dir/binbot-tools.contents" ||
    fail "$completion is not in binbot-tools"
done
# The notification's settings example where a controller looks for its
# settings, readable by all (it holds no token), a conffile as all of /etc.
example=./etc/binbot/notify.conf.example
grep -qx "$example" "$dir/binbot-tools.contents" || fail "$example is not in binbot-tools"
dpkg-deb -c "$tools" | awk -v f="$example" '$6 == f { print $1 }' | grep -qx -- '-rw-r--r--' ||
  fail "$example is not mode 0644"
dpkg-deb -I "$tools" conffiles | grep -qx /etc/binbot/notify.conf.example ||
  fail "/etc/binbot/notify.conf.example is not a conffile of binbot-tools"
if grep -q '^\./usr/bin/test_light$\|^\./usr/include/\|\.a$' "$dir/binbot-tools.contents"; then
  fail "binbot-tools holds /usr/bin/test_light or development files"
fi

# Relations: the development package brings the -dev packages its headers
# and libraries need; the programs only the run-time libraries; both take
# over from the single binbot package of 0.1.
depends=$(dpkg-deb -f "$dev" Depends)
for d in libopencv-core-dev libopencv-imgproc-dev libcurl4-openssl-dev libssl-dev; do
  case "$depends" in *"$d"*) ;; *) fail "libbinbot-dev Depends lacks $d: $depends" ;; esac
done
# A library that the build made brings what its users link and the
# package's CMake file looks for.
for pair in i2c_linux=libi2c-dev speech=libespeak-ng-dev speech=libasound2-dev \
            camera_capture=libopencv-videoio-dev; do
  lib=${pair%%=*} d=${pair#*=}
  grep -q "/libbinbot_$lib\.a\$" "$dir/libbinbot-dev.contents" || continue
  case "$depends" in *"$d"*) ;; *) fail "libbinbot-dev holds libbinbot_$lib.a but does not depend on $d: $depends" ;; esac
done
depends=$(dpkg-deb -f "$tools" Depends)
case "$depends" in *-dev*) fail "binbot-tools depends on a -dev package: $depends" ;; esac
for d in 'libc6 (>=' 'libcurl4 (>='; do
  case "$depends" in *"$d"*) ;; *) fail "binbot-tools Depends lacks $d: $depends" ;; esac
done
for p in "$dev" "$tools"; do
  for field in Breaks Replaces; do
    [ "$(dpkg-deb -f "$p" $field)" = "binbot (<< 0.2.0)" ] || fail "$(basename "$p"): $field is not binbot (<< 0.2.0)"
  done
done
[ "$(dpkg-deb -f "$dbgsym" Depends)" = "binbot-tools (= $version-$revision)" ] ||
  fail "binbot-tools-dbgsym does not depend on this very binbot-tools"

apt-get install --simulate "$dev" "$tools" "$dbgsym" >"$dir/apt.log" 2>&1 ||
  { cat "$dir/apt.log" >&2; fail "apt cannot install them"; }
for p in libbinbot-dev binbot-tools binbot-tools-dbgsym; do
  grep -Eq "^Inst $p(:[a-z0-9]+)? " "$dir/apt.log" || { cat "$dir/apt.log" >&2; fail "apt would not install $p"; }
done

# Stripped programs, each with its debug file under its build ID.
for f in $programs; do
  elf="$dir/binbot-tools/$f"
  readelf -S "$elf" >"$dir/sections"
  if grep -q '\.symtab\|\.debug_info\|\.comment' "$dir/sections"; then fail "$f is not stripped"; fi
  id=$(readelf -n "$elf" | sed -n 's/^ *Build ID: \([0-9a-f]*\)$/\1/p')
  [ -n "$id" ] || fail "$f has no build ID"
  debug="./usr/lib/debug/.build-id/$(echo "$id" | cut -c1-2)/$(echo "$id" | cut -c3-).debug"
  grep -qx "$debug" "$dir/binbot-tools-dbgsym.contents" || fail "no $debug for $f in binbot-tools-dbgsym"
  # (readelf misses the interpreter a debug file holds no copy of: not a fault.)
  readelf -S "$dir/binbot-tools-dbgsym/$debug" 2>/dev/null | grep -q '\.debug_info' ||
    fail "$debug holds no debug information"
  # Hardened: relocations read-only and bound at start-up, position-independent.
  readelf -d "$elf" | grep -q 'FLAGS.*NOW\|BIND_NOW' || fail "$f is not linked with -z now"
  readelf -l "$elf" | grep -q 'GNU_RELRO' || fail "$f is not linked with -z relro"
  readelf -h "$elf" | grep -q 'Type: *DYN' || fail "$f is not position-independent"
done

# No path of the build machine's tree in anything packaged.
if grep -rl -F "$source" "$dir/libbinbot-dev" "$dir/binbot-tools" >"$dir/paths"; then
  fail "the build's path $source is inside: $(tr '\n' ' ' <"$dir/paths")"
fi

rc=0
BINBOT_I2C_BUS=/nonexistent/binbot/i2c-1 $emulator "$dir/binbot-tools/usr/libexec/binbot/test_light" \
  </dev/null >"$dir/out" 2>"$dir/err" || rc=$?
[ "$rc" -eq 1 ] || { cat "$dir/err" >&2; fail "test_light exit status $rc, not 1"; }
grep -qx 'test_light: no light sensor at I2C address 0x39, giving up' "$dir/err" ||
  { cat "$dir/err" >&2; fail "test_light did not give up with its message"; }

if [ "${BINBOT_REQUIRE_LINTIAN:-}" = 1 ]; then
  command -v lintian >/dev/null 2>&1 || fail "lintian is not installed (scripts/install-deps.sh package)"
  for deb in "$dev" "$tools" "$dbgsym"; do
    rc=0
    lintian -I -E --pedantic --fail-on error,warning "$deb" >"$dir/lintian.log" 2>&1 || rc=$?
    grep -v '^running with root privileges' "$dir/lintian.log" | sed "s/^/lintian: /"
    [ "$rc" -eq 0 ] || fail "lintian finds an error or a warning in $(basename "$deb")"
  done
  echo "deb: lintian: no error, no warning"
fi
echo "deb: the packages of $version-$revision for $arch: contents, relations, apt, stripping, paths and test_light ok"
