#!/bin/sh
# photos.sh BUILD: the camera detection on OpenCV's sample photographs
# (Debian's opencv-doc). First the test program's checks (the red apple found
# where it is, the chessboard views without a target); then what
# binbot-camera reports of every other sample with the default ranges, and
# the ranges it proposes from a box around the apple, each line checked
# against what docs/camera.md shows.
set -eu
build=$(cd "$1" && pwd)
doc=$(cd "$(dirname "$0")/../.." && pwd)/docs/camera.md
photos=${BINBOT_PHOTOS:-/usr/share/doc/opencv-doc/examples/data}
[ -d "$photos" ] || { echo "photos.sh: no $photos (scripts/install-deps.sh photos)" >&2; exit 1; }
"$build/tests/camera/test_camera_photos"
cd "$photos"
tool="$build/camera/binbot-camera"
faults=0
shown() { # LINE: docs/camera.md must hold it
  grep -qxF -- "$1" "$doc" || { echo "photos.sh: docs/camera.md does not show: $1" >&2; faults=1; }
}
echo "what the other samples give, default ranges:"
for f in *.jpg *.png; do
  case "$f" in apple.jpg | chessboard.png | left[0-9]*.jpg | right[0-9]*.jpg) continue ;; esac
  line=$("$tool" "$f")
  echo "  $line"
  shown "| \`$f\` | ${line#"$f: "} |"
done
echo "ranges proposed from the apple:"
"$tool" --calibrate apple.jpg --box 45,50,420,445 >"$build/apple-ranges.conf"
while IFS= read -r line; do
  echo "  $line"
  shown "$line"
done <"$build/apple-ranges.conf"
exit $faults
