#!/usr/bin/env bash
# Installs the Debian 12 packages the suite needs to build, run and test, and any further ones
# named as arguments; skips those present.
set -euo pipefail
packages=("$@"
    cmake ninja-build g++ pkg-config
    qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql libgl-dev libpq-dev
    postgresql sqlite3 libsqlite3-dev dbus libical-dev libzstd-dev zlib1g-dev
    qt6-translations-l10n
    qt6-svg-dev libqpdf-dev
    xvfb xauth poppler-utils fonts-dejavu-core fonts-liberation adwaita-icon-theme
    dpkg-dev lintian desktop-file-utils appstream
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=""
    [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
    echo "Installing: ${missing[*]}"
    $sudo_cmd apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
