#!/usr/bin/env bash
# make pictures: draws every picture of docs/ (or of the folder given
# second; further arguments go to the program, e.g. a --gtest_filter) with the release build's picture program (shell/pictures), from
# one sample home. The home is staged in a mount namespace of its own: empty
# file systems on /home (Anna's home, and the program's settings, catalogs
# and keys beside it), /media (her removable disk), /tmp (the test servers'
# folders), /dev (two tape units, the first disk's boot record) and /opt, a
# network of its own, where the build's program folder is bound as
# /opt/ovindo/bin, so that no window shows a folder of this machine. Where no
# namespace can be made the run fails: it never draws temporary folders.
# The checkout may lie under any of the folders covered (most clones live
# under /home, CI's often under /tmp): the program folder, the folder the
# pictures are drawn into and the checkout (whose test servers the run
# starts) are bound into /opt before anything is covered.
set -euo pipefail
build="${1:-build/release}"
out="$(realpath "${2:-docs}")"
bin="$(realpath "$build/bin")"
checkout="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)"
[ -x "$bin/shell_pictures" ] || { echo "pictures: $bin/shell_pictures is not built" >&2; exit 1; }
drawn="$(mktemp -d)"
trap 'rm -rf "$drawn"' EXIT
stage='set -e
       # /opt is made in a folder nothing covers yet, its folders bound
       # there, then moved into place with them.
       hold=$(mktemp -d)
       mount -t tmpfs -o mode=755 pictures "$hold"
       mkdir -p "$hold/ovindo/bin" "$hold/ovindo/pictures" "$hold/.checkout"
       mount --bind "$1" "$hold/ovindo/bin"
       mount --bind "$2" "$hold/ovindo/pictures"
       mount --bind "$3" "$hold/.checkout"
       mount --move "$hold" /opt
       rmdir "$hold"
       mount -t tmpfs -o mode=755 pictures /home
       mount -t tmpfs -o mode=755 pictures /media
       mkdir -p /home/anna /media/anna/Backup
       # Her removable disk, a file system of its own; the picture program
       # tells the kernel'"'"'s facts of it as of the USB disk it stands for.
       mount -t tmpfs -o mode=755 pictures /media/anna/Backup
       mount -t tmpfs -o mode=1777 pictures /tmp
       # A network of its own, loopback alone, where the names the sample
       # uses (its office computer, its FTP server) reach the servers the
       # run starts; no port is taken from the machine.
       # Two tape units where the kernel names them: a /dev of its own with
       # the few devices a program needs; the units are files the tape
       # driver'"'"'s stand-in plays (testing/TapeTestSupport.h).
       mkdir /opt/.dev
       mount --rbind /dev /opt/.dev
       mount -t tmpfs -o mode=755 pictures /dev
       for node in null zero full random urandom tty; do touch /dev/$node; mount --bind /opt/.dev/$node /dev/$node; done
       mkdir /dev/shm /dev/pts
       mount -t tmpfs -o mode=1777 pictures /dev/shm
       ln -s /proc/self/fd /dev/fd
       touch /dev/nst0 /dev/nst1
       # The removable disk'"'"'s partition and its label.
       touch /dev/sdb1
       mkdir -p /dev/disk/by-label
       ln -s ../../sdb1 /dev/disk/by-label/Backup
       # The first disk, whose boot record the recovery media keep: an old
       # DOS loader in its boot code, as a disk set up by another system
       # holds (the name is the machine'"'"'s first disk, as the build finds it).
       first=$(ls /sys/block | LC_ALL=C grep -Ev "^(loop|ram|sr|zram|dm-|md)" | LC_ALL=C sort | head -n 1)
       # Written only where the staged /dev has no node of that name: never
       # onto the machine'"'"'s own disk.
       if [ -n "$first" ] && [ ! -e "/dev/$first" ]; then
         head -c 512 /dev/zero > "/dev/$first"
         printf "\372\063\300\216\320\274\000\174" | dd of="/dev/$first" conv=notrunc status=none
         printf "Invalid partition table\000Error loading operating system\000Missing operating system" |
           dd of="/dev/$first" bs=1 seek=355 conv=notrunc status=none
         printf "\125\252" | dd of="/dev/$first" bs=1 seek=510 conv=notrunc status=none
       fi
       ip link set lo up
       printf "127.0.0.1 localhost office-pc backup.example.org\n" > /tmp/hosts
       mount --bind /tmp/hosts /etc/hosts
       cd /home/anna
       # A window left open waits for a person: the run fails instead.
       HOME=/home/anna OV_PICTURES=/opt/ovindo/pictures QT_QPA_PLATFORM=offscreen \
         OV_TEST_SERVERS=/opt/.checkout/testing/servers \
         OV_TEST_RESOURCES=/opt/.checkout/platform/ui/tests/resources \
         exec timeout --kill-after=10 600 /opt/ovindo/bin/shell_pictures "${@:4}"'
status=1
for namespace in "--user --map-root-user --mount --net" "--mount --net"; do
  # shellcheck disable=SC2086
  if unshare $namespace true 2>/dev/null; then
    set +e
    unshare $namespace bash -c "$stage" pictures "$bin" "$drawn" "$checkout" "${@:3}"
    status=$?
    set -e
    break
  fi
done
if [ "$status" != 0 ]; then
  echo "pictures: the run failed (or no mount namespace could be made); docs/ is left as it was" >&2
  exit 1
fi
# Only a whole run replaces the pictures, so that a failed one leaves no
# mixture of old and new.
count=$(find "$drawn" -name '*.png' | wc -l)
[ "$count" -gt 0 ] || { echo "pictures: nothing was drawn" >&2; exit 1; }
cp "$drawn"/*.png "$out"/
echo "pictures: $count drawn into $out"
for picture in "$out"/*.png; do
  [ -e "$drawn/$(basename "$picture")" ] || echo "pictures: $(basename "$picture") is not drawn by this run" >&2
done
# Every picture of docs/ is shown somewhere: in the README's walks or on the
# page of the other windows.
if [ "$out" = "$checkout/docs" ]; then
  for picture in "$out"/*.png; do
    name="$(basename "$picture")"
    grep -qF "$name" "$checkout/README.md" "$out/pictures.md" 2>/dev/null ||
      echo "pictures: $name is shown neither in the README nor in docs/pictures.md" >&2
  done
fi
