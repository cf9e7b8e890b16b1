#!/usr/bin/env bash
# Unpacks Debian's current kernel package (linux-image-amd64's image) for
# the recovery media boot test, without installing it: the kernel and the
# modules a rescue system needs, into a cache folder that CI keeps between
# runs. Prints the folder. Quick when the folder is there already.
#   scripts/recovery-kernel.sh [cache folder]
set -euo pipefail

cache=${1:-${OVINDO_RECOVERY_KERNEL_CACHE:-$HOME/.cache/ovindo/recovery-kernel}}
mkdir -p "$cache"
image=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
if [ -z "$image" ]; then
  echo "linux-image-amd64 is not known to apt (run apt-get update)" >&2
  exit 1
fi
version=${image#linux-image-}
target="$cache/$version"
if [ -f "$target/.complete" ]; then
  echo "$target"
  exit 0
fi
work=$(mktemp -d "$cache/.download-XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download "$image" >/dev/null 2>&1)
rm -rf "$target"
mkdir -p "$target"
# Only the kernel and the module folders of disks, optical drives, USB,
# the file systems and what they need (about 50 MB instead of 400).
dpkg-deb --fsys-tarfile "$work"/*.deb | tar -x -C "$target" --wildcards \
  "./boot/vmlinuz-*" \
  "./lib/modules/*/kernel/drivers/block/*" "./lib/modules/*/kernel/drivers/ata/*" \
  "./lib/modules/*/kernel/drivers/scsi/*" "./lib/modules/*/kernel/drivers/cdrom/*" \
  "./lib/modules/*/kernel/drivers/virtio/*" "./lib/modules/*/kernel/drivers/nvme/*" \
  "./lib/modules/*/kernel/drivers/usb/*" "./lib/modules/*/kernel/fs/*" "./lib/modules/*/kernel/crypto/*" \
  "./lib/modules/*/kernel/lib/*" "./lib/modules/*/kernel/arch/*" "./lib/modules/*/kernel/drivers/base/*" \
  "./lib/modules/*/modules.builtin"
touch "$target/.complete"
echo "$target"
