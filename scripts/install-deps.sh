#!/bin/sh
# install-deps.sh -- install the Debian packages that binbot needs and that
# are missing. As root it runs apt-get; otherwise it prints the command to run
# and fails. Quick when everything is there: it only asks dpkg.
#
#   scripts/install-deps.sh            what a native build and its tests need
#   scripts/install-deps.sh browser    ... plus what the replay page's browser
#                                      test needs (make browser-test): a
#                                      headless Chromium, its driver and
#                                      Python bindings, librsvg's converter,
#                                      a Japanese font for the routines' log
#   scripts/install-deps.sh format     ... plus clang-format (make format,
#                                      make format-check)
#   scripts/install-deps.sh speech     ... plus espeak-ng and ALSA, for the
#                                      robot's voice (binbot::speech) and
#                                      its tests
#   scripts/install-deps.sh package    ... plus lintian, which the package
#                                      test runs (make package-test)
#   scripts/install-deps.sh camera     ... plus OpenCV's capture and image
#                                      file modules: the camera service and
#                                      binbot-camera (camera/)
#   scripts/install-deps.sh photos     ... plus those and OpenCV's sample
#                                      photographs (make photo-test)
#   scripts/install-deps.sh arm64      ... plus a cross build for arm64 (or
#   scripts/install-deps.sh armhf      armhf) run under qemu-user: the cross
#                                      compilers, qemu, and the target's own
#                                      development packages (Debian multiarch)
set -eu

packages="g++ make cmake pkg-config
libgtest-dev libgmock-dev libbenchmark-dev
libopencv-core-dev libopencv-imgproc-dev
libcurl4-openssl-dev libssl-dev libi2c-dev
python3 openssl ccache help2man man-db"
arch=""
case "${1:-}" in
  "") ;;
  format)
    packages="$packages clang-format"
    ;;
  speech)
    packages="$packages libespeak-ng-dev libasound2-dev"
    ;;
  package)
    packages="$packages lintian"
    ;;
  camera)
    packages="$packages libopencv-videoio-dev libopencv-imgcodecs-dev"
    ;;
  photos)
    packages="$packages libopencv-videoio-dev libopencv-imgcodecs-dev opencv-doc"
    ;;
  browser)
    packages="$packages chromium chromium-driver python3-selenium librsvg2-bin fonts-ipafont-gothic"
    ;;
  arm64|armhf)
    arch="$1"
    # The target's libraries and headers are multiarch packages of the same
    # names. Their :$arch copies must be of the same version as the host's
    # (Multi-Arch: same), so apt may upgrade a host package to the point
    # release that the archive carries today.
    packages="$packages crossbuild-essential-$arch qemu-user-static
pkgconf:$arch libc6:$arch libgtest-dev:$arch libgmock-dev:$arch
libopencv-core-dev:$arch libopencv-imgproc-dev:$arch
libcurl4-openssl-dev:$arch libssl-dev:$arch libi2c-dev:$arch"
    ;;
  *)
    echo "install-deps.sh: unknown addition '$1' (format, speech, package, camera, photos, browser, arm64 or armhf)" >&2
    exit 2
    ;;
esac

missing=""
for p in $packages; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  case "$status" in
    *"install ok installed"*) ;;
    *) missing="$missing $p" ;;
  esac
done

foreign_missing=""
if [ -n "$arch" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
  foreign_missing=yes
fi

[ -z "$missing" ] && [ -z "$foreign_missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  if [ -n "$foreign_missing" ]; then
    echo "adding the package architecture $arch" >&2
    dpkg --add-architecture "$arch"
  fi
  echo "installing:$missing" >&2
  # Other apt users on the machine may hold the lock for a while.
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  # shellcheck disable=SC2086
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends $missing >&2
else
  echo "binbot needs these Debian packages:$missing" >&2
  echo "install them with:" >&2
  if [ -n "$foreign_missing" ]; then
    echo "  sudo dpkg --add-architecture $arch" >&2
  fi
  echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends$missing" >&2
  exit 1
fi
