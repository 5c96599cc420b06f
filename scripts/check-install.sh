#!/usr/bin/env bash
# Installs a build into a staging folder and checks what a package would
# hold: both programs, the desktop entry, the metainfo, the icon, the
# manual pages, the user guide, the licence, the changelog and the README,
# with the validators where they are installed. (scripts/check-package.sh
# checks the package itself.)
# Use: bash scripts/check-install.sh [build folder, default build/test]
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD="${1:-build/test}"
STAGE="$(mktemp -d)"
trap 'rm -rf "$STAGE"' EXIT

cmake --install "$BUILD" --prefix "$STAGE" >/dev/null

failed=0
fail() { echo "check-install: $*" >&2; failed=1; }

for path in bin/velmora bin/velmora-admin share/doc/velmora/README.md \
    share/doc/velmora/copyright share/doc/velmora/changelog.Debian.gz \
    share/doc/velmora/manual/index.html \
    share/man/man1/velmora.1.gz share/man/man1/velmora-admin.1.gz \
    share/man/ja/man1/velmora.1.gz share/man/ja/man1/velmora-admin.1.gz; do
  [ -e "$STAGE/$path" ] || fail "missing $path"
done
# Every picture the guide shows is installed with it.
guide="$STAGE/share/doc/velmora/manual"
if [ -f "$guide/index.html" ]; then
  for image in $(grep -o '<img src="[^"]*"' "$guide/index.html" | sed 's/<img src="//; s/"$//'); do
    [ -s "$guide/$image" ] || fail "the user guide shows $image, which is not installed"
  done
fi
# The manual pages read without a complaint from groff (but for lines it
# cannot break or adjust: Japanese has no spaces to break at).
if command -v man >/dev/null 2>&1; then
  for page in "$STAGE"/share/man/man1/*.1.gz "$STAGE"/share/man/ja/man1/*.1.gz; do
    [ -f "$page" ] || continue
    complaints="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null |
      grep -v -E "(can't break|cannot adjust) line" || true)"
    [ -z "$complaints" ] || fail "${page#"$STAGE"/}: $complaints"
  done
fi
desktop=("$STAGE"/share/applications/*.desktop)
metainfo=("$STAGE"/share/metainfo/*.metainfo.xml)
[ -f "${desktop[0]}" ] || fail "no desktop entry in share/applications"
[ -f "${metainfo[0]}" ] || fail "no metainfo in share/metainfo"
if [ -f "${desktop[0]}" ]; then
  icon="$(sed -n 's/^Icon=//p' "${desktop[0]}")"
  # The desktop groups the windows under the entry by their X11 class, which
  # Qt takes from the application name: the program's.
  [ "$(sed -n 's/^StartupWMClass=//p' "${desktop[0]}")" = "$(sed -n 's/^Exec=//p' "${desktop[0]}")" ] ||
    fail "StartupWMClass is not the program's window class"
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
