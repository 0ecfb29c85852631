#!/usr/bin/env bash
# Installs what is missing, builds, and starts kex on the embedded SQLite database. A demo
# database (kex.db) and a Rorizu.INI are made beside the programs when they are absent; existing
# ones are never overwritten.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
bin="$top/build/bin"
cd "$bin"
if [ ! -e kex.db ]; then
    ./kexadmin create "Provider=SQLite;Data Source=$bin/kex.db"
    ./kexadmin demo "Provider=SQLite;Data Source=$bin/kex.db"
fi
if ! ls | grep -qi '^rorizu\.ini$'; then
    cat > Rorizu.INI <<INI
[LoginInfo]
DBAlias=Provider=SQLite;Data Source=kex.db
AppHint=1

[Language]
textlang=ENGLISH

[Directory]
Sqldir=data
Helpfile=$bin/KexEng.chm
INI
fi
program=${1:-kex}
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: starting $program under Xvfb (invisible)."
    exec xvfb-run -a "./$program"
fi
exec "./$program"
