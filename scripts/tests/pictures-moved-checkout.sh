#!/usr/bin/env bash
# The picture run from a checkout that lies under a folder the run covers:
# the checkout is shown under /home/newcomer (where most users clone) and
# under /tmp (where CI often does), its first place hidden, so that neither
# the program's run path nor a path the build compiled in can lead back to
# it. Two pictures are drawn, one of them with the test servers the run
# starts from the checkout. Exit 77 (skipped) where no namespace can be made
# or the build folder does not lie inside the checkout.
set -euo pipefail
source_dir="$(realpath "$1")"
build_dir="$(realpath "$2")"
case "$build_dir/" in
  "$source_dir"/*) ;;
  *) echo "the build folder is not inside the checkout"; exit 77 ;;
esac
[ -x "$build_dir/bin/shell_pictures" ] || { echo "shell_pictures is not built"; exit 77; }
unshare --user --map-root-user --mount true 2>/dev/null || { echo "no mount namespace"; exit 77; }
relative="${build_dir#"$source_dir"/}"
pictures='RemotePictures.TheBackupDiskSynchronisedWithTheOfficesBucket:MainWindowPictures.TheStorageTab'
drawn='RemotePictures.TheBackupDiskSynchronisedWithTheOfficesBucket MainWindowPictures.TheStorageTab'
for place in /home/newcomer/ovindo /tmp/newcomer/ovindo; do
  echo "== the checkout under $place"
  unshare --user --map-root-user --mount bash -c '
    set -euo pipefail
    source_dir=$1 place=$2 relative=$3 filter=$4
    # The checkout is held first, then its new parent covered and the
    # checkout moved there; its first place is covered last.
    hold=$(mktemp -d /var/tmp/moved.XXXXXX)
    mount --bind "$source_dir" "$hold"
    top=/$(echo "$place" | cut -d/ -f2)
    mount -t tmpfs -o mode=755 moved "$top"
    mkdir -p "$place"
    mount --move "$hold" "$place"
    rmdir "$hold" 2>/dev/null || true
    [ -d "$source_dir" ] && mount -t tmpfs -o mode=755 hidden "$source_dir"
    out=$(mktemp -d /var/tmp/drawn.XXXXXX)
    trap "rm -rf $out" EXIT
    cd "$place"
    scripts/pictures.sh "$relative" "$out" --gtest_filter="$filter"
    ls "$out"/*.png >/dev/null
  ' moved "$source_dir" "$place" "$relative" "$pictures"
done
echo "drawn from both places: $drawn"
