#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Zelkor need.
# Does nothing when everything is already there, so `make run` stays quick.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-14 libclang-rt-14-dev
  # libraries the program links
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libexpected-dev nlohmann-json3-dev
  libicu-dev libpcre2-dev libbrotli-dev libsodium-dev libcurl4-openssl-dev
  libarchive-dev zlib1g-dev libgdk-pixbuf-2.0-dev
  # build-time tools and signing
  librsvg2-bin minisign
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils xdotool wmctrl openbox trayer dbus fonts-dejavu-core
  adwaita-icon-theme libgl1-mesa-dri strace util-linux openssl python3
  xdg-utils desktop-file-utils procps iproute2 curl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: these packages are missing and need root to install: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
