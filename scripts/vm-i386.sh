# A whole emulated x86-64 machine for 32-bit Windows programs with threads, sourced by
# scripts/test-windows.sh. Where this machine's kernel runs no 32-bit code, qemu's user-mode
# emulator starts Wine's 32-bit loader but fails once four threads live at once; a Debian
# kernel booted in qemu-system-x86_64 (software emulation: no KVM needed) runs 32-bit code
# itself. The guest uses this machine's own files: its root is this machine's root, shared
# read-only, with the project's folder shared writable at its own path, so the programs, Wine
# of both widths, Xvfb and the Wine prefix are the ones already here; /tmp is the guest's own
# (the project's folder is shared over it when it lies there).
#
#   vm_prepare DIR               the kernel of Debian's linux-image-amd64 and a small initial
#                                file system in DIR (fetched once; kept for the next run)
#   vm_run DIR SHARED SCRIPT LOG [IMAGE FOLDER]...
#                                boots, runs bash SCRIPT as root in the guest with the
#                                folder SHARED (which holds SCRIPT) writable, LANG=C.UTF-8 and HOME in /tmp, the guest's console
#                                in LOG; returns SCRIPT's exit status (125 when the guest
#                                gave none). Each IMAGE, an ext4 file system, is mounted over
#                                its FOLDER (inside SHARED) for the guest alone: over the
#                                share, Wine's many small file operations cost the machine
#                                tests minutes and keep a searching window from answering
#   vm_image FOLDER IMAGE        an ext4 image holding a copy of FOLDER, for vm_run
# VM_CPUS (4) and VM_MEMORY (3072 MiB) size the guest.

vm_modules=(virtio_ring virtio virtio_pci_modern_dev virtio_pci_legacy_dev virtio_pci netfs fscache 9pnet
    9pnet_virtio 9p virtio_blk crc16 mbcache jbd2 crc32c_generic ext4)

vm_prepare() {
    local dir=$1
    [ -f "$dir/vmlinuz" ] && [ -f "$dir/initrd.gz" ] && return 0
    command -v qemu-system-x86_64 >/dev/null && [ -x /bin/busybox ] && command -v cpio >/dev/null || {
        echo "vm-i386: qemu-system-x86, busybox-static and cpio are needed (scripts/install-deps.sh)" >&2
        return 1
    }
    rm -rf "$dir" && mkdir -p "$dir" || return 1
    local package deb
    package=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
    [ -n "$package" ] || { echo "vm-i386: no kernel package known to apt" >&2; return 1; }
    (cd "$dir" && apt-get download "$package" >download.log 2>&1) || {
        echo "vm-i386: cannot fetch $package (see $dir/download.log)" >&2
        return 1
    }
    deb=$(ls "$dir"/*.deb)
    mkdir -p "$dir/kernel" "$dir/initrd"/{bin,mod,proc,sys,dev,host}
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$dir/kernel" --wildcards './boot/vmlinuz-*' \
        './lib/modules/*/kernel/drivers/virtio/*' './lib/modules/*/kernel/net/9p/*' './lib/modules/*/kernel/fs/9p/*' './lib/modules/*/kernel/fs/netfs/*' './lib/modules/*/kernel/fs/fscache/*' \
        './lib/modules/*/kernel/drivers/block/virtio_blk.ko' './lib/modules/*/kernel/fs/ext4/*' \
        './lib/modules/*/kernel/fs/jbd2/*' './lib/modules/*/kernel/fs/mbcache.ko' './lib/modules/*/kernel/lib/crc16.ko' \
        './lib/modules/*/kernel/crypto/crc32c_generic.ko' || return 1
    cp "$dir"/kernel/boot/vmlinuz-* "$dir/vmlinuz"
    local module file
    for module in "${vm_modules[@]}"; do
        file=$(find "$dir/kernel/lib/modules" -name "$module.ko" | head -1)
        [ -n "$file" ] || { echo "vm-i386: module $module missing from $package" >&2; return 1; }
        cp "$file" "$dir/initrd/mod/"
    done
    cp /bin/busybox "$dir/initrd/bin/"
    # The guest's first program: shares mounted, the command run in this machine's root, the
    # exit status kept, the machine switched off. Both shares keep a cache in the guest:
    # without one, pages of an exe that Wine maps from the build share read as zeros. Nothing
    # on this machine changes the shared files while the guest runs.
    cat >"$dir/initrd/init" <<EOF
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc; mount -t sysfs sys /sys; mount -t devtmpfs dev /dev
for m in ${vm_modules[*]}; do insmod /mod/\$m.ko; done
arg() { sed -n "s/.*\$1=\\([^ ]*\\).*/\\1/p" /proc/cmdline; }
build=\$(arg vm_build) script=\$(arg vm_script) disks=\$(arg vm_disks)
mount_disks() {
    set -- \$(echo "\$disks" | tr , ' ')
    for letter in a b c d e f; do
        [ \$# -gt 0 ] || return 0
        mount -t ext4 /dev/vd\$letter "/host\$1" || return 1
        shift
    done
}
# The guest's own /tmp and the like come before the shared folder, which may lie below one
# of them (a clone in /tmp).
guest_folders() {
    mount -t proc proc /host/proc; mount -t sysfs sys /host/sys; mount -t devtmpfs dev /host/dev
    mkdir -p /host/dev/pts /host/dev/shm
    mount -t devpts devpts /host/dev/pts; mount -t tmpfs tmpfs /host/dev/shm
    for d in /tmp /run /var/tmp /var/lib/xkb; do mount -t tmpfs tmpfs "/host\$d"; done
    return 0
}
if mount -t 9p -o trans=virtio,version=9p2000.L,cache=loose,msize=512000,ro root /host && guest_folders &&
    mkdir -p "/host\$build" &&
    mount -t 9p -o trans=virtio,version=9p2000.L,cache=loose,msize=512000 build "/host\$build" && mount_disks; then
    echo "vm-i386: guest up after \$(cut -d' ' -f1 /proc/uptime) s"
    chroot /host /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/tmp/home \
        /bin/bash -c 'mkdir -p "\$HOME"; exec /bin/bash "\$0"' "\$script"
    echo \$? >"/host\$build/.vm-status"
    echo "vm-i386: guest done after \$(cut -d' ' -f1 /proc/uptime) s"
fi
poweroff -f
EOF
    chmod +x "$dir/initrd/init"
    (cd "$dir/initrd" && find . | cpio -o -H newc 2>/dev/null | gzip -1 >"$dir/initrd.gz") || return 1
    rm -rf "$dir/kernel" "$deb"
}

vm_image() {
    rm -f "$2"
    mkfs.ext4 -q -F -O ^metadata_csum,^has_journal -E root_owner=0:0 -d "$1" "$2" 6G
}

vm_run() {
    local dir=$1 build=$2 script=$3 log=$4 disk=() folders=
    shift 4
    while [ $# -ge 2 ]; do
        disk+=(-drive "file=$1,format=raw,if=virtio,cache=unsafe")
        folders+=${folders:+,}$2
        shift 2
    done
    rm -f "$build/.vm-status"
    # Nehalem: the CPU model "max" makes the emulated kernel fault on Wine's return from its
    # system calls.
    qemu-system-x86_64 -machine q35 -cpu Nehalem -smp "${VM_CPUS:-4}" -m "${VM_MEMORY:-3072}" \
        -accel tcg,thread=multi -nographic -no-reboot -monitor none -serial "file:$log" \
        -kernel "$dir/vmlinuz" -initrd "$dir/initrd.gz" \
        -append "console=ttyS0 quiet panic=-1 vm_build=$build vm_script=$script${folders:+ vm_disks=$folders}" "${disk[@]}" \
        -virtfs local,path=/,mount_tag=root,security_model=passthrough,readonly=on,multidevs=remap,id=root \
        -virtfs local,path="$build",mount_tag=build,security_model=passthrough,multidevs=remap,id=build \
        </dev/null >>"$log.qemu" 2>&1
    local status
    status=$(cat "$build/.vm-status" 2>/dev/null)
    rm -f "$build/.vm-status"
    return "${status:-125}"
}
