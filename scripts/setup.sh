#!/usr/bin/env bash
# Installs the Debian 12 packages that building and running Zelkor need, and
# with --test those that its tests need too. Does nothing when everything is
# already there, so `make run` stays quick.
#   scripts/setup.sh [--test]
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-14 libclang-rt-14-dev
  # libraries the program links
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libexpected-dev nlohmann-json3-dev
  libicu-dev libpcre2-dev libbrotli-dev libsodium-dev libcurl4-openssl-dev
  libarchive-dev zlib1g-dev libgdk-pixbuf-2.0-dev libdbusmenu-glib-dev
  # build-time tools and signing; the default build compiles the tests too
  librsvg2-bin minisign libgtest-dev libgmock-dev libbenchmark-dev
  # run time: the file manager is opened through xdg-open
  xdg-utils
)
test_packages=(
  # tests: sessions, other users, mounts, certificates, servers
  xvfb xauth x11-utils xdotool wmctrl openbox trayer dbus fonts-dejavu-core
  adwaita-icon-theme libgl1-mesa-dri strace util-linux openssl python3
  desktop-file-utils procps iproute2 curl
)

[ "${1:-}" = "--test" ] && packages+=("${test_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

install=(apt-get install -y -qq --no-install-recommends "${missing[@]}")
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  "${install[@]}"
  exit 0
fi

# A user at their desktop: install through sudo, saying what, and build and
# run as that user afterwards.
echo "setup: installing the missing Debian packages with sudo: ${missing[*]}" >&2
if command -v sudo >/dev/null 2>&1; then
  sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
    sudo env DEBIAN_FRONTEND=noninteractive "${install[@]}" && exit 0
fi
echo "setup: could not install them; as root, run:" >&2
echo "  apt-get install --no-install-recommends ${missing[*]}" >&2
exit 1
