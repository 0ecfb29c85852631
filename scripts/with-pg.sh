#!/usr/bin/env bash
# Runs a command with a throwaway PostgreSQL server: a fresh cluster in a temporary folder,
# listening on a Unix socket only, stopped and removed when the command ends. The command sees
# KEX_TEST_PGHOST (the socket folder) and KEX_TEST_PGUSER, and for tests that stop and start the
# server: KEX_TEST_PGCTL (pg_ctl, run as user postgres when root), KEX_TEST_PGDATA (the data
# folder), KEX_TEST_PGOPTIONS (the server options of pg_ctl -o) and KEX_TEST_PGLOG (its log).
set -euo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGS...]" >&2
    exit 2
fi

bindir=""
for candidate in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    if [ -x "$candidate/initdb" ] && [ -x "$candidate/pg_ctl" ]; then
        bindir=$candidate
        break
    fi
done
if [ -z "$bindir" ]; then
    echo "with-pg: PostgreSQL server binaries not found (apt-get install postgresql)" >&2
    exit 3
fi

base=$(mktemp -d /tmp/kex-pg.XXXXXX)
chmod 755 "$base"
as_server() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}
if [ "$(id -u)" -eq 0 ]; then
    chown postgres: "$base"
fi

stop_server() {
    as_server "$bindir/pg_ctl" -D "$base/data" -m fast -w stop >/dev/null 2>&1 || true
    rm -rf "$base"
}
trap stop_server EXIT

as_server "$bindir/initdb" -D "$base/data" -A trust -U kextest -E UTF8 --locale=C.UTF-8 >"$base/initdb.log" 2>&1 \
    || { cat "$base/initdb.log" >&2; exit 3; }
options="-k $base -c listen_addresses='' -c fsync=off -c max_connections=200"
as_server "$bindir/pg_ctl" -D "$base/data" -w -l "$base/server.log" -o "$options" start >/dev/null \
    || { cat "$base/server.log" >&2; exit 3; }

export KEX_TEST_PGHOST="$base"
export KEX_TEST_PGUSER=kextest
export KEX_TEST_PGCTL="$bindir/pg_ctl"
export KEX_TEST_PGDATA="$base/data"
export KEX_TEST_PGOPTIONS="$options"
export KEX_TEST_PGLOG="$base/server.log"
unset KEX_TEST_PGPORT
set +e
"$@"
status=$?
set -e
exit $status
