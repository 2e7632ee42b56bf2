#!/usr/bin/env bash
# Installs every system package Tamrivo needs to build, test and run (Debian 12).
# Idempotent: packages already present are left alone.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev libqt6opengl6-dev libxkbcommon-dev libgl-dev libvulkan-dev
  libqt6sql6-sqlite qt6-pdf-dev qt6-charts-dev qt6-networkauth-dev
  qt6-connectivity-dev qt6-svg-dev qt6-httpserver-dev qt6-websockets-dev
  qcoro-qt6-dev qtkeychain-qt6-dev libqrencode-dev
  libbenchmark-dev libgtest-dev
  xvfb xauth poppler-utils sqlite3 zbar-tools
  fonts-liberation2 fonts-noto-core fonts-dejavu-core fonts-material-design-icons-iconfont
  fonts-inter fonts-noto-color-emoji libpam0g-dev mold
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
