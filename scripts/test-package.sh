#!/usr/bin/env bash
# Builds the Debian package and tries it as an administrator would: lintian, install with apt,
# a database made by the installed kexadmin, each installed program started to its first paint
# and closed, the menu entries and metainfo validated, an upgrade, a purge, and nothing left.
# Needs root (exit 77, a skip, otherwise); one run at a time per machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
package=zazedevizovez

if [ "$(id -u)" -ne 0 ]; then
    echo "test-package: skipped, installing a package needs root"
    exit 77
fi
exec 9>/var/lock/$package-package-test.lock
flock 9
package_status() {
    dpkg-query -W -f='${Status}' $package 2>/dev/null || true
}
if [[ $(package_status) != "" && $(package_status) != *" not-installed" ]]; then
    echo "test-package: $package is on this machine already ($(package_status)); not touching it" >&2
    exit 1
fi

"$top/scripts/package.sh" >/dev/null
deb=$(ls "$top"/build/${package}_*.deb)
work=$(mktemp -d /tmp/kex-package.XXXXXX)
cleanup() {
    for pid in $(jobs -p); do kill -KILL "$pid" 2>/dev/null || true; done
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 purge -y -q $package \
        >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "test-package: FAILED: $*" >&2
    exit 1
}
apt_get() {
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -q "$@" >"$work/apt.log" 2>&1 \
        || { cat "$work/apt.log" >&2; fail "apt-get $*"; }
}

echo "test-package: lintian"
lintian_status=0
lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
grep -v "running with root privileges" "$work/lintian.log" || true
[ $lintian_status -eq 0 ] || fail "lintian reports errors"

echo "test-package: install $(basename "$deb")"
apt_get install "$deb"
dpkg-deb -c "$deb" >"$work/contents"
for program in kex duewatch wordtab kexadmin; do
    [ -x /usr/bin/$program ] || fail "/usr/bin/$program missing"
    # Whole outputs first: grep -q ending a pipe early would fail it under pipefail.
    version_text=$(/usr/bin/$program --version) || fail "$program --version"
    [[ $version_text == "$program (Zazedevizovez) "* ]] || fail "$program --version: $version_text"
    help_text=$(/usr/bin/$program --help) || fail "$program --help"
    [[ $help_text == *"--version"* ]] || fail "$program --help: $help_text"
    # Looked for in the package: a minimal system may keep man pages out of /usr/share/man.
    grep -q "/usr/share/man/man1/$program.1.gz$" "$work/contents" || fail "no man page for $program"
done
desktop-file-validate /usr/share/applications/org.example.$package.*.desktop \
    || fail "desktop-file-validate"
appstreamcli validate --no-net --strict /usr/share/metainfo/org.example.$package.metainfo.xml \
    || fail "appstreamcli validate"
for program in kex duewatch wordtab; do
    [ -f /usr/share/icons/hicolor/scalable/apps/org.example.$package.$program.svg ] \
        || fail "no icon for $program"
done

# A user of the installed suite, with an administrator's default configuration.
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_DIRS=$work/etc-xdg QT_QPA_PLATFORM=offscreen
unset XDG_SESSION_ID DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_DIRS/$package"
chmod 700 "$XDG_RUNTIME_DIR"
cd "$HOME"
alias="Provider=SQLite;Data Source=$work/kex.db"
/usr/bin/kexadmin create "$alias" >/dev/null || fail "kexadmin create"
/usr/bin/kexadmin demo "$alias" >/dev/null || fail "kexadmin demo"
/usr/bin/kexadmin check "$alias" >/dev/null || fail "kexadmin check"
printf '[LoginInfo]\nDBAlias=%s\n' "$alias" >"$XDG_CONFIG_DIRS/$package/Rorizu.INI"
cp "$XDG_CONFIG_DIRS/$package/Rorizu.INI" "$work/default.ini"

# Starts a program, waits until it holds its single-instance lock (its SIGTERM handling is in
# place by then), asks it to end as a session's end would, and expects a clean exit.
run_to_first_paint() {
    local program=$1 lock=$2
    /usr/bin/$program >"$work/$program.log" 2>&1 &
    local pid=$!
    local tries=0
    until [[ $(lslocks -n -o PATH -p $pid 2>/dev/null || true) == *"$lock"* ]]; do
        kill -0 $pid 2>/dev/null || { cat "$work/$program.log" >&2; fail "$program ended early"; }
        tries=$((tries + 1))
        [ $tries -lt 600 ] || fail "$program never took its lock"
        sleep 0.1
    done
    kill -TERM $pid
    local status=0
    wait $pid || status=$?
    [ $status -eq 0 ] || { cat "$work/$program.log" >&2; fail "$program ended with $status"; }
}
echo "test-package: kex, duewatch and wordtab from /usr/bin"
run_to_first_paint kex KEX_Menu.lock
run_to_first_paint duewatch duewatch_Maske.lock
run_to_first_paint wordtab wordtab_Maske.lock
user_ini=$XDG_CONFIG_HOME/Rorizu.INI
[ -f "$user_ini" ] || fail "the administrator's default was not copied to $user_ini"
cmp -s "$work/default.ini" "$XDG_CONFIG_DIRS/$package/Rorizu.INI" || fail "the default was changed"
for section in frmKex TqcStates TqcOffSet frmwordtab; do
    grep -qi "^\[$section\]" "$user_ini" || fail "no [$section] in $user_ini"
done
grep -q "^DBAlias=$alias" "$user_ini" || fail "DBAlias lost from $user_ini"
cd "$top"

echo "test-package: upgrade"
mkdir "$work/next"
dpkg-deb -R "$deb" "$work/next/root"
sed -i 's/^Version: .*/&+1/' "$work/next/root/DEBIAN/control"
dpkg-deb --root-owner-group -b "$work/next/root" "$work/next/${package}_next.deb" >/dev/null
apt_get install "$work/next/${package}_next.deb"
version=$(dpkg-query -W -f='${Version}' $package)
[[ $version == *+1 ]] || fail "upgrade left version $version"

echo "test-package: purge"
awk '{print $6}' "$work/contents" | sed 's|^\./|/|' >"$work/files"
apt_get purge $package
if [[ $(package_status) != "" && $(package_status) != *" not-installed" ]]; then
    fail "$package still known to dpkg: $(package_status)"
fi
left=0
while read -r path; do
    case "$path" in
    */) [ -d "$path" ] && [ -n "$(find "$path" -path "*$package*" -print -quit)" ] && left=1 ;;
    *) [ -e "$path" ] && { echo "left behind: $path" >&2; left=1; } ;;
    esac
done <"$work/files"
for dir in /usr/share/$package /usr/share/doc/$package; do
    [ ! -e "$dir" ] || { echo "left behind: $dir" >&2; left=1; }
done
[ $left -eq 0 ] || fail "files of the package are left"
echo "test-package: passed"
