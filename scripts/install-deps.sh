#!/usr/bin/env bash
# Installs the Debian 12 packages the suite builds and tests with, only
# those that are missing. Runs as root or through sudo.
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config ccache
      libgtest-dev libgmock-dev libbenchmark-dev
      clang libclang-rt-14-dev
      dosfstools mtools hdparm
      qt6-base-dev libqt6opengl6-dev libgl-dev libgl1-mesa-dri
      qt6-multimedia-dev qt6-serialport-dev pulseaudio pulseaudio-utils sox
      xvfb xauth xdotool imagemagick ffmpeg
      poppler-utils desktop-file-utils shared-mime-info)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
