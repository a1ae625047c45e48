#!/usr/bin/env bash
# Installs the Debian packages Korvane needs to build and test; does nothing when all are present.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config lld
  clang libclang-rt-dev
  libsdl2-dev libogg-dev libvorbis-dev
  libfreetype-dev libfontconfig-dev libstb-dev libsodium-dev libsqlite3-dev libjpeg62-turbo-dev
  libcurl4-openssl-dev nginx-light
  libgl-dev libegl-dev libgles-dev mesa-common-dev libgl1-mesa-dri libegl-mesa0 libglu1-mesa-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  fonts-dejavu-core fonts-dejavu-extra fonts-wqy-microhei
  sox vorbis-tools
  tmux xvfb xdotool imagemagick iproute2 sqlite3 python3
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
