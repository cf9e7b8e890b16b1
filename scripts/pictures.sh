#!/usr/bin/env bash
# make pictures: draws the windows of the README's tour into docs/ (or the
# folder given second) with the release build's shell tests
# (shell/tests/TourPicturesTest.cpp). The sample home is made in a mount
# namespace of its own with empty file systems on /home and /media, so the
# pictures show /home/anna and /media/anna/Backup and nothing of this
# machine; where no namespace can be made, they show temporary folders.
set -euo pipefail
build="${1:-build/release}"
out="$(realpath "${2:-docs}")"
program="$(realpath "$build/bin/shell_tests")"
export OV_TOUR_PICTURES="$out" QT_QPA_PLATFORM=offscreen
filter='--gtest_filter=TourPicturesTest.*'
rm -f "$out"/tour-*.png
stage='mount -t tmpfs -o mode=755 tour /home && mount -t tmpfs -o mode=755 tour /media &&
       mkdir -p /home/anna /media/anna/Backup &&
       HOME=/home/anna OV_TOUR_HOME=/home/anna OV_TOUR_MEDIA=/media/anna/Backup exec "$0" "$1"'
for namespace in "--user --map-root-user --mount" "--mount"; do
  # shellcheck disable=SC2086
  if unshare $namespace true 2>/dev/null; then
    exec unshare $namespace bash -c "$stage" "$program" "$filter"
  fi
done
echo "pictures: no mount namespace here; the pictures show temporary folders" >&2
exec "$program" "$filter"
