#!/usr/bin/env bash
# Makes the desktop icon, packaging/glintwork.png, from the program's first frame: the gem
# cut square out of the 300 by 300 back buffer and scaled to 256 by 256. Commit what it writes.
#   scripts/make-icon.sh [BUILD_DIR]     needs glintwork-capture built and ImageMagick
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build/run" && ../tools/glintwork-capture --frames 1 --out "$work/frame.png" >/dev/null)
convert "$work/frame.png" -crop 200x200+50+40 +repage -resize 256x256 -strip \
    "$root/packaging/glintwork.png"
echo "make-icon: wrote $root/packaging/glintwork.png"
