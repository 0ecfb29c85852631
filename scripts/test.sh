#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: on the SQLite file and on a throwaway
# PostgreSQL server started for the run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
"$top/scripts/with-pg.sh" ctest --test-dir "$top/build" --output-on-failure -j2 "$@"
