#!/usr/bin/env bash
# Takes the screenshots of docs/screenshots/ from the built programs: each program on a fresh
# demo database, on an Xvfb screen of each size, its window filling the screen, in English and
# in German. Usage: scripts/screenshots.sh [program...] (default: duewatch wordtab).
# The programs must be built.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bin"
out="$top/docs/screenshots"
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=(duewatch wordtab)
# ImageMagick takes and shrinks the pictures; the build needs nothing of it.
"$top/scripts/install-deps.sh" imagemagick
[ -x "$bin/kexadmin" ] || { echo "screenshots.sh: build first (scripts/build.sh)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The layout section and keys each program reads its window size from.
section_of() {
    case "$1" in
        duewatch) echo TqcStates ;;
        wordtab) echo frmwordtab ;;
        *) echo "screenshots.sh: no layout section known for $1" >&2; exit 1 ;;
    esac
}

# One shot: program, width, height, language, file. The program is copied into a folder of its
# own so that it reads the Rorizu.INI beside it and nobody else's.
shoot() {
    local program=$1 width=$2 height=$3 language=$4 file=$5
    local dir="$work/$program-$width-$language"
    mkdir -p "$dir"
    cp "$bin/$program" "$dir/"
    "$bin/kexadmin" create "Provider=SQLite;Data Source=$dir/kex.db" >/dev/null
    "$bin/kexadmin" demo "Provider=SQLite;Data Source=$dir/kex.db" >/dev/null
    cat > "$dir/Rorizu.INI" <<INI
[LoginInfo]
DBAlias=Provider=SQLite;Data Source=kex.db
AppHint=1

[Language]
textlang=$language

[$(section_of "$program")]
top=0
left=0
width=$width
Height=$height
INI
    # The window fills the screen as a maximised one would (there is no window manager): by the
    # layout keys where the program has them, else by Qt's -geometry option.
    mkdir -m 700 "$dir/run"
    # shellcheck disable=SC2016 # the inner shell expands its own arguments
    XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/config" xvfb-run -a -s "-screen 0 ${width}x${height}x24" bash -c '
        "$1" -geometry "$3" & pid=$!
        sleep 5
        import -window root "$2"
        kill "$pid"
        wait "$pid" 2>/dev/null || true
    ' shot "$dir/$program" "$dir/shot.png" "${width}x${height}+0+0"
    # 256 colours keep the file small; the window has few colours anyway.
    convert "$dir/shot.png" -dither None -colors 256 "PNG8:$file"
    echo "$file"
}

mkdir -p "$out"
for program in "${programs[@]}"; do
    for size in 1600x1000 1024x768; do
        for language in ENGLISH GERMAN; do
            suffix=en
            [ "$language" = GERMAN ] && suffix=de
            shoot "$program" "${size%x*}" "${size#*x}" "$language" \
                "$out/$program-$size-$suffix.png"
        done
    done
done
