#!/bin/sh
# install-deps.sh -- install the Debian packages that binbot needs and that
# are missing. As root it runs apt-get; otherwise it prints the command to run
# and fails. Quick when everything is there: it only asks dpkg.
# "install-deps.sh browser" adds what the replay page's browser test needs
# (make browser-test): a headless Chromium, its driver and Python bindings.
set -eu

packages="g++ make cmake pkg-config
libgtest-dev libgmock-dev libbenchmark-dev
libopencv-core-dev libopencv-imgproc-dev
libcurl4-openssl-dev libi2c-dev
python3 openssl"
if [ "${1:-}" = browser ]; then
  packages="$packages chromium chromium-driver python3-selenium"
fi

missing=""
for p in $packages; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  case "$status" in
    *"install ok installed"*) ;;
    *) missing="$missing $p" ;;
  esac
done

[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "installing:$missing" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing >&2
else
  echo "binbot needs these Debian packages:$missing" >&2
  echo "install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends$missing" >&2
  exit 1
fi
