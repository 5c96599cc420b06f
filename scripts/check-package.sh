#!/usr/bin/env bash
# Builds the Debian package of a release build (cpack -G DEB) and checks it
# with lintian at its default level: any error or warning fails.
# Use: bash scripts/check-package.sh [release build folder, default build/release]
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD="${1:-build/release}"
type="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$BUILD/CMakeCache.txt" 2>/dev/null || true)"
case "$type" in
  Release | RelWithDebInfo | MinSizeRel) ;;
  *) echo "check-package: $BUILD is a '${type:-unknown}' build; package a Release build" >&2
     exit 1 ;;
esac
if ! command -v lintian >/dev/null 2>&1; then
  echo "check-package: lintian is not installed (scripts/setup.sh --test installs it)" >&2
  exit 1
fi
rm -f "$BUILD"/velmora_*.deb
if ! (cd "$BUILD" && cpack -G DEB >cpack.log 2>&1); then
  cat "$BUILD/cpack.log" >&2
  echo "check-package: cpack failed" >&2
  exit 1
fi
deb=("$BUILD"/velmora_*.deb)
[ -f "${deb[0]}" ] || { echo "check-package: cpack made no package" >&2; exit 1; }
# As root lintian only warns that it should not be; that is not the package's.
if lintian --fail-on error,warning "${deb[0]}" 2> >(grep -v "running with root privileges" >&2); then
  echo "check-package: ${deb[0]} is lintian clean"
else
  echo "check-package: lintian refused ${deb[0]}" >&2
  exit 1
fi
