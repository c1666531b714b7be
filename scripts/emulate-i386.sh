#!/usr/bin/env bash
# Lets this machine run 32-bit x86 programs (Wine's 32-bit loader among them) when its kernel
# runs none itself: registers qemu's user-mode emulator for i386 ELF files with binfmt_misc.
# Does nothing where Wine's 32-bit loader already starts; a second run changes nothing.
# Needs root for the registration; prints what it found and did. Exit status 0 when 32-bit
# programs run afterwards, 1 when they cannot.
#
#   bash scripts/emulate-i386.sh         (or sourced: the same, without leaving the shell)
emulate_i386() {
    local loader=/usr/lib/wine/wine qemu=/usr/bin/qemu-i386-static
    local binfmt=/proc/sys/fs/binfmt_misc
    if "$loader" --version >/dev/null 2>&1; then
        echo "emulate-i386: 32-bit programs run here${1:+ ($1)}"
        return 0
    fi
    if [ -e "$binfmt/qemu-i386" ]; then
        echo "emulate-i386: qemu's i386 emulator is registered, yet $loader does not start" >&2
        return 1
    fi
    if [ "$(id -u)" -ne 0 ] || [ ! -x "$qemu" ]; then
        echo "emulate-i386: this kernel runs no 32-bit programs; registering $qemu needs root and the package qemu-user-static" >&2
        return 1
    fi
    echo "emulate-i386: this kernel runs no 32-bit programs; registering qemu's user-mode emulator for them"
    [ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt" || return 1
    # The i386 ELF executable header (class 32-bit, little-endian, machine 3), with the mask
    # that ignores the ABI byte and the executable/shared-object difference. F opens the
    # emulator now, so it also serves programs in other mount namespaces.
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$qemu"':F' \
        >"$binfmt/register" 2>/dev/null || [ -e "$binfmt/qemu-i386" ] || return 1
    emulate_i386 "through qemu-i386-static, about a minute of start-up per program"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    emulate_i386
    exit $?
fi
