#!/usr/bin/env bash
# Installs a build into a staging folder and checks what a package would
# hold: both programs, the desktop entry, the metainfo, the icon and the
# README, with the validators where they are installed.
# Use: bash scripts/check-install.sh [build folder, default build/test]
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD="${1:-build/test}"
STAGE="$(mktemp -d)"
trap 'rm -rf "$STAGE"' EXIT

cmake --install "$BUILD" --prefix "$STAGE" >/dev/null

failed=0
fail() { echo "check-install: $*" >&2; failed=1; }

for path in bin/velmora bin/velmora-admin share/doc/velmora/README.md; do
  [ -e "$STAGE/$path" ] || fail "missing $path"
done
desktop=("$STAGE"/share/applications/*.desktop)
metainfo=("$STAGE"/share/metainfo/*.metainfo.xml)
[ -f "${desktop[0]}" ] || fail "no desktop entry in share/applications"
[ -f "${metainfo[0]}" ] || fail "no metainfo in share/metainfo"
if [ -f "${desktop[0]}" ]; then
  icon="$(sed -n 's/^Icon=//p' "${desktop[0]}")"
  [ -f "$STAGE/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon $icon"
  for size in 16 22 24 32 48 64 128 256; do
    [ -f "$STAGE/share/icons/hicolor/${size}x${size}/apps/$icon.png" ] || fail "no ${size}px icon $icon"
  done
  if command -v desktop-file-validate >/dev/null 2>&1; then
    desktop-file-validate "${desktop[0]}" || fail "desktop-file-validate refused ${desktop[0]##*/}"
  else
    echo "check-install: desktop-file-validate is not installed; desktop entry not validated" >&2
  fi
fi
if [ -f "${metainfo[0]}" ]; then
  if command -v appstreamcli >/dev/null 2>&1; then
    appstreamcli validate --no-net "${metainfo[0]}" || fail "appstreamcli refused ${metainfo[0]##*/}"
  else
    echo "check-install: appstreamcli is not installed; metainfo not validated" >&2
  fi
fi
# The installed programs answer on the terminal, no display needed.
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$STAGE/bin/velmora" --version ||
  fail "velmora --version failed"
"$STAGE/bin/velmora-admin" --version || fail "velmora-admin --version failed"

if ((failed)); then
  echo "check-install: FAILED" >&2
  exit 1
fi
echo "check-install: the installed layout is complete and valid"
