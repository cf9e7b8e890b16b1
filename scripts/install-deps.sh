#!/usr/bin/env bash
# Installs the Debian packages Ovindo builds and runs with. Quick when they
# are all present already: apt is only called for what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config clang lld libclang-rt-14-dev
  gcc-multilib g++-multilib
  qt6-base-dev libgl-dev
  # The start benchmark watches the windows appear and first paint on an X
  # server of its own.
  libxcb1-dev libxcb-damage0-dev xvfb
  # The branding's web pages show in the web engine (gui/webpage).
  qt6-webengine-dev
  qt6-webchannel-dev
  libssl-dev libsqlite3-dev zlib1g-dev libzip-dev libcurl4-openssl-dev libpam0g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core tzdata locales zip unzip libpam-modules
  # The folder trees' icons come from the free icon theme, read as SVG.
  breeze-icon-theme libqt6svg6
  # The faults tests read the order of a run's syncs and renames from strace.
  strace
  libdeflate-dev librsync-dev openssl curl
  python3-pyftpdlib python3-openssl python3-aiosmtpd
  # The online-storage tests: Node.js runs the S3 and Azure Blob servers
  # (npm packages, below); botocore checks the S3 signatures in front of
  # them.
  nodejs python3-botocore
  # An FTP server that protects data connections, for the "(both)" and
  # "(ssl)" logon forms.
  vsftpd
  restic borgbackup
  # Mail stores: messages read with GMime; the tests read message files back
  # with msgconvert, libgsf and olefile, and compare them with libgsf's own
  # compound files.
  libgsf-1-dev libgmime-3.0-dev libemail-outlook-message-perl libemail-address-perl python3-olefile
  # Schedules are crontab entries; the key tests open archives with 7-Zip and
  # check autostart entries.
  cron python3 p7zip-full desktop-file-utils
  # The console at scale: its computers in network namespaces on a bridge
  # (unshare and ip).
  util-linux iproute2
  # The week of scheduled runs starts the task runner at simulated times.
  faketime
  # Toolbar and menu images are rendered from the icon theme's SVG files.
  qt6-svg-dev breeze-icon-theme
  # Optical recorders through libburn, discs' file systems and sessions
  # through libisofs and libisoburn; the tests read the discs with xorriso.
  libburn-dev libisofs-dev libisoburn-dev xorriso
  # Removable media are ejected through udisks2 on the system's D-Bus.
  libdbus-1-dev
  # The keys of the computer lists' passwords live in the desktop's secret
  # service (libsecret). The scheduled run's test starts a real secret
  # service (gnome-keyring's daemon) on a session bus of its own
  # (dbus-daemon) and puts a key in it with secret-tool.
  libsecret-1-dev gnome-keyring libsecret-tools dbus-daemon
  # A new passphrase for that key is judged by libpwquality; its dictionary
  # check needs cracklib's word list, which cracklib-runtime builds.
  libpwquality-dev cracklib-runtime
  # Recovery media: the rescue system's busybox, GRUB for BIOS and UEFI, the
  # EFI system partition's FAT image, the volume images (mke2fs, debugfs),
  # and the boot test's emulator with its UEFI firmware; fusefat mounts a
  # FAT stick for the test of a place that keeps no access rights.
  busybox-static grub-pc-bin grub-efi-amd64-bin grub-common mtools dosfstools e2fsprogs fdisk cpio
  qemu-system-x86 ovmf fusefat
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The agent checks logons through its own PAM service.
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -d /etc/pam.d ] && ! cmp -s "$here/resources/pam/ovindo-agentless" /etc/pam.d/ovindo-agentless; then
  if [ "$(id -u)" -eq 0 ]; then
    install -m 0644 "$here/resources/pam/ovindo-agentless" /etc/pam.d/ovindo-agentless
  else
    sudo install -m 0644 "$here/resources/pam/ovindo-agentless" /etc/pam.d/ovindo-agentless
  fi
fi

# The online-storage tests' protocol servers (s3rver, azurite) from the npm
# registry, at the versions pinned in testing/servers/package-lock.json.
# Installed again only when the lock file changed.
servers="$here/testing/servers"
if ! command -v npm >/dev/null 2>&1; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends npm
fi
stamp="$servers/node_modules/.ovindo-package-lock.json"
if ! cmp -s "$servers/package-lock.json" "$stamp"; then
  echo "Installing the test servers (npm ci in testing/servers)"
  (cd "$servers" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$servers/package-lock.json" "$stamp"
fi

# The kernel of the recovery media boot tests (the boot test and the
# install test's boot of a medium made with the installation): Debian's
# linux-image-amd64 unpacked into a cache folder (about 70 MB downloaded
# once, 100 MB kept; CI caches ~/.cache/ovindo/recovery-kernel). Without it
# those cases are skipped (under CI they fail).
"$here/scripts/recovery-kernel.sh" >/dev/null || echo "The recovery media boot tests' kernel could not be unpacked; those cases will be skipped (under CI they fail)."
