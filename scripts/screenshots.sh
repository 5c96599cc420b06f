#!/usr/bin/env bash
# Takes the user guide's pictures of the real windows (docs/manual/images)
# from the application on the sample data, under a virtual X server at
# 96 DPI with the designed Japanese faces, so that they show what a user
# sees. Run it after a change to a window, and commit the pictures.
#
#   bash scripts/screenshots.sh [build folder, default build/test]
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD="${1:-build/test}"
OUT=docs/manual/images

if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "screenshots: xvfb-run is missing (scripts/setup.sh installs xvfb)" >&2
  exit 1
fi
if [ ! -f "$BUILD/build.ninja" ] && [ ! -f "$BUILD/Makefile" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
fi
cmake --build "$BUILD" --target velmora_screenshots velmora-admin >/dev/null

# A home of its own, in a folder of a fixed name so that the database shown
# in the About box stays the same from one run to the next: the sample
# database in its default place, no remembered window places, and a known
# desktop (no theme, no printer: the print dialogs look the same on every
# machine).
WORK="${TMPDIR:-/tmp}/velmora-guide"
rm -rf "$WORK"
mkdir -m 700 "$WORK"
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK" XDG_CONFIG_HOME="$WORK/.config" XDG_DATA_HOME="$WORK/.local/share"
export XDG_RUNTIME_DIR="$WORK/run"
unset VELMORA_DATABASE
export CUPS_SERVER="$WORK/no-cups.sock" LANG=ja_JP.UTF-8 LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb
unset QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
"$BUILD/bin/velmora-admin" sample >/dev/null

mkdir -p "$WORK/images"
xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96 -nolisten tcp" \
  "$BUILD/bin/velmora_screenshots" "$WORK/images"
# Only pictures that changed are replaced, so that git sees real changes only.
mkdir -p "$OUT"
for png in "$WORK"/images/*.png; do
  name="$(basename "$png")"
  if ! cmp -s "$png" "$OUT/$name"; then cp "$png" "$OUT/$name"; echo "screenshots: $OUT/$name"; fi
done
