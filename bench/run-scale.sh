#!/usr/bin/env bash
# The scale figures in one command: makes a large SQLite inventory once (kexadmin demo
# --records), copies it to a throwaway PostgreSQL server (kexadmin copy, timed), and runs every
# figure of bench_scale on both, each beside the raw engine doing the same reads in the same run
# (the sqlite3 shell on the same file, psql on the same server). Prints one table.
#   bench/run-scale.sh [records] [schedule rows per device, accessory and other item]
# The inventory is kept in $KEX_SCALE_DIR (default ~/.cache/kex-scale) and reused.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=${KEX_SCALE_BIN:-$top/build/bin}
records=${1:-100000}
rows=${2:-14}
data=${KEX_SCALE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kex-scale}
file=$data/inventory-$records-$rows.db
export QT_QPA_PLATFORM=offscreen

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { sort -n | awk '{v[NR]=$1} END {if (NR) print v[int((NR+1)/2)]; else print "-"}'; }

if [ "${1:-}" != "--inside" ]; then
    for program in kexadmin bench_scale; do
        [ -x "$bin/$program" ] || { echo "run-scale: build first (scripts/build.sh): $bin/$program" >&2; exit 2; }
    done
    mkdir -p "$data"
    if [ ! -s "$file" ]; then
        echo "making $records records with $rows schedule rows per device, accessory and other item in $file" >&2
        start=$(now_ms)
        "$bin/kexadmin" create "Provider=SQLite;Data Source=$file.new" >/dev/null
        "$bin/kexadmin" demo "Provider=SQLite;Data Source=$file.new" --records "$records" --rows "$rows" >&2
        mv "$file.new" "$file"
        echo "made in $(( ($(now_ms) - start) / 1000 )) s" >&2
    fi
    # An inventory made by an older build gets the schema these programs need.
    "$bin/kexadmin" upgrade "Provider=SQLite;Data Source=$file" >&2
    exec "$top/scripts/with-pg.sh" "$0" --inside "$file"
fi

# Inside the throwaway server from here on.
file=$2
work=$(mktemp -d /tmp/kex-scale.XXXXXX)
trap 'rm -rf "$work"' EXIT
pg=(psql -X -q -v ON_ERROR_STOP=1 -h "$KEX_TEST_PGHOST" -U "$KEX_TEST_PGUSER")
"${pg[@]}" -d postgres -c "CREATE DATABASE kexscale" -c "CREATE DATABASE kexraw"
sqlite_alias="Provider=SQLite;Data Source=$file"
pg_alias="Provider=PostgreSQL;Host=$KEX_TEST_PGHOST;Database=kexscale;User ID=$KEX_TEST_PGUSER"
stamm=$(sqlite3 "$file" "SELECT count(*) FROM KEX_STAMM")
detail=$(sqlite3 "$file" "SELECT count(*) FROM KEX_DETAIL")
echo "inventory: $stamm records, $detail schedule rows; load $(cut -d' ' -f1-3 /proc/loadavg)" >&2

# The copy, and the raw engines moving the same two big tables: the shell's CSV into psql's COPY,
# into the tables as kexadmin create makes them, with their indexes and without the history
# triggers.
start=$(now_ms)
"$bin/kexadmin" copy "$sqlite_alias" "$pg_alias" >"$work/copy.out" 2>"$work/copy.err"
copy_ms=$(( $(now_ms) - start ))
"$bin/kexadmin" create "Provider=PostgreSQL;Host=$KEX_TEST_PGHOST;Database=kexraw;User ID=$KEX_TEST_PGUSER" >/dev/null
start=$(now_ms)
for table in KEX_STAMM KEX_DETAIL; do
    columns=$(sqlite3 "$file" "SELECT group_concat(name, ',') FROM pragma_table_info('$table')")
    sqlite3 -csv "$file" "SELECT $columns FROM $table" \
        | "${pg[@]}" -d kexraw -c "SET session_replication_role = replica" \
            -c "\\copy $table ($columns) FROM STDIN WITH (FORMAT csv)"
done
raw_copy_ms=$(( $(now_ms) - start ))
echo "copy: kexadmin $copy_ms ms, raw $raw_copy_ms ms; load $(cut -d' ' -f1-3 /proc/loadavg)" >&2

# The raw engine's time for one named statement group of the file: the median of 3 runs.
sqlite_raw() { # name sqlfile
    local line sql i
    sql=$(awk -F'\t' -v n="$1" '$1 == n {print $2; exit}' "$2")
    for i in 1 2 3; do
        printf '.timer on\n.output /dev/null\n%s\n' "$sql" | sqlite3 "$file" \
            | awk '/^Run Time/ {s += $4} END {printf "%.1f\n", s * 1000}'
    done | median
}
pg_raw() { # name sqlfile
    local sql i
    sql=$(awk -F'\t' -v n="$1" '$1 == n {print $2; exit}' "$2")
    for i in 1 2 3; do
        printf '\\timing on\n\\o /dev/null\n%s\n' "$sql" | "${pg[@]}" -d kexscale \
            | awk '/^Time:/ {s += $2} END {printf "%.1f\n", s}'
    done | median
}
# 200 record selections, per selection: sqlite3's timer counts whole milliseconds only, so
# the shell's run is timed whole, less a run that does nothing.
sqlite_selects() {
    awk -F'\t' '$1 == "select" {print $2}' "$1" >"$work/selects.sql"
    local n base all
    n=$(wc -l <"$work/selects.sql")
    start=$(now_ms); sqlite3 "$file" "SELECT 1" >/dev/null; base=$(( $(now_ms) - start ))
    start=$(now_ms); sqlite3 "$file" <"$work/selects.sql" >/dev/null; all=$(( $(now_ms) - start ))
    awk -v a="$all" -v b="$base" -v n="$n" 'BEGIN {printf "%.2f\n", (a - b) / n}'
}
pg_selects() {
    local n
    n=$(awk -F'\t' '$1 == "select"' "$1" | wc -l)
    { printf '\\timing on\n\\o /dev/null\n'; awk -F'\t' '$1 == "select" {print $2}' "$1"; } \
        | "${pg[@]}" -d kexscale | awk -v n="$n" '/^Time:/ {s += $2} END {printf "%.2f\n", s / n}'
}
kexadmin_due() { # alias
    local i
    for i in 1 2 3; do
        start=$(now_ms)
        "$bin/kexadmin" due "$1" >/dev/null || true
        echo $(( $(now_ms) - start ))
    done | median
}

declare -A fig
for backend in sqlite pg; do
    alias=$sqlite_alias
    [ "$backend" = pg ] && alias=$pg_alias
    load=$(cut -d' ' -f1 /proc/loadavg)
    "$bin/bench_scale" "$alias" --sql "$work/$backend.sql" >"$work/$backend.fig"
    while IFS=$'\t' read -r tag name value unit; do
        [ "$tag" = figure ] && fig[$backend.$name]=$value
    done <"$work/$backend.fig"
    fig[$backend.kexadmin_due]=$(kexadmin_due "$alias")
    for name in keys collect search report types due; do
        fig[$backend.raw_$name]=$(${backend}_raw "$name" "$work/$backend.sql")
    done
    fig[$backend.raw_select]=$(${backend}_selects "$work/$backend.sql")
    fig[$backend.load]="$load-$(cut -d' ' -f1 /proc/loadavg)"
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.1fx", a / b; else print "-"}'; }
row() { # work goal name rawname
    local s="${fig[sqlite.$3]:--}" p="${fig[pg.$3]:--}" sr="" pr=""
    if [ -n "$4" ]; then
        sr="${fig[sqlite.$4]:--}"; pr="${fig[pg.$4]:--}"
        printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "$1" "$2" "$s" "$sr" "$(ratio "$s" "$sr")" \
            "$p" "$pr" "$(ratio "$p" "$pr")"
    else
        printf '| %s | %s | %s | | | %s | | |\n' "$1" "$2" "$s" "$p"
    fi
}
echo
echo "$stamm records, $detail schedule rows; $(nproc) cores; load during SQLite ${fig[sqlite.load]}, PostgreSQL ${fig[pg.load]}"
echo
echo "| work (ms unless given) | goal | SQLite | sqlite3 | ratio | PostgreSQL | psql | ratio |"
echo "|---|---|---|---|---|---|---|---|"
row "kex start to first paint, $(printf "%.0f" "${fig[sqlite.kex_keys]:-0}") keys" "< 1000" kex_start raw_keys
row "the list's due marks there (read in the background)" "" kex_marks_ready ""
row "key list rebuilt after a save" "<= 2x raw" kex_rebuild raw_keys
row "of which the key-list statement" "" kex_keystatement raw_keys
row "the due marks' statement (in the background)" "" kex_marks ""
row "select a record with its grid" "< 5" kex_select raw_select
row "kex resident memory at first paint, MB" "< 200" kex_rss_start ""
row "kex resident memory with the marks, MB" "< 200" kex_rss_marks ""
row "kex resident memory, peak over rebuilds and selections, MB" "< 200" kex_rss ""
row "kex resident memory, peak reading a changed key list, MB" "< 200" kex_hwm_newkey ""
row "search, first keystroke (words read)" "< 200" search_first raw_search
row "search, first keystroke a second after the focus" "< 200" search_first_after_1s raw_search
row "search, first keystroke in a later session (words kept, 100 records changed since)" "< 200" search_first_kept raw_search
row "kex resident memory, peak while kept words are taken, MB" "< 200" kex_hwm_search_kept ""
row "the later session took the kept words (1 = yes)" "1" search_kept_taken ""
row "kex resident memory with the search's words, MB" "< 200" kex_rss_search ""
row "kex resident memory, peak while the search's words are read, MB" "< 200" kex_hwm_search ""
row "search, a further keystroke" "< 200" search_keystroke raw_search
row "Collect by name ($(printf "%.0f" "${fig[sqlite.collect_keys]:-0}") key)" "< 200" collect raw_collect
row "duewatch type list" "< 1000" duewatch_types raw_types
row "duewatch: a selection followed" "< 50" duewatch_follow ""
row "kexadmin due (whole command), $(printf "%.0f" "${fig[sqlite.due_items]:-0}") items" "< 2000" kexadmin_due raw_due
row "Selection report, 10,000 records to PDF" "< 3000" report_pdf raw_report
row "of which the preview laid out" "" report_preview ""
row "of which the PDF saved from the preview" "" report_save_pdf ""
printf '| kexadmin copy SQLite -> PostgreSQL | < 60000 | | | | %s | %s | %s |\n' "$copy_ms" "$raw_copy_ms" "$(ratio "$copy_ms" "$raw_copy_ms")"
