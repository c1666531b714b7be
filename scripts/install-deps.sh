#!/usr/bin/env bash
# Installs what the build, the tests and the main job need on a new Debian 12 machine.
# Packages already present are left as they are, so a second run costs a few seconds.
set -euo pipefail

packages=(
    cmake ninja-build g++ libgtest-dev
    libfltk1.3-dev libxinerama-dev libxcursor-dev libxft-dev libxfixes-dev
    python3 xvfb xdotool x11-utils imagemagick fonts-dejavu-core fonts-dejavu-extra strace fd-find
    g++-mingw-w64-i686 g++-mingw-w64-x86-64 mingw-w64-tools
    wine wine64 wine32:i386
    qemu-user-static qemu-system-x86 busybox-static cpio
    git openssl osslsigncode
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}; run this script as root (or with sudo)." >&2
    exit 1
fi
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
