#!/usr/bin/env bash
# Builds the Debian package of the suite into build/ (build/zazedevizovez_VERSION_ARCH.deb).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh"
cd "$top/build"
rm -f ./*.deb
cpack -G DEB >cpack.log 2>&1 || { cat cpack.log >&2; exit 1; }
ls "$top"/build/*.deb
