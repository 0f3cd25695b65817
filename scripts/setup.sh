#!/usr/bin/env bash
# Installs every Debian package the project builds, tests or runs with.
# Safe to run again: it does nothing when everything is present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git python3
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-websockets-dev qt6-httpserver-dev qt6-multimedia-dev qt6-svg-dev qt6-shadertools-dev
  qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-controls
  qml6-module-qtquick-templates qml6-module-qtquick-layouts qml6-module-qtquick-shapes
  qml6-module-qtqml-workerscript qt6-positioning-dev qml6-module-qtpositioning
  qcoro-qt6-dev qtkeychain-qt6-dev libsecret-1-0 nlohmann-json3-dev
  libopus-dev libogg-dev libopusfile-dev libfdk-aac-dev libzxing-dev
  libsdl2-dev libespeak-ng-dev libzip-dev libqrencode-dev libpulse-dev pulseaudio pulseaudio-utils libhidapi-dev libudev-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsamplerate0-dev libspeexdsp-dev
  fonts-noto-core fonts-noto-cjk fonts-material-design-icons-iconfont
  tzdata appstream desktop-file-utils
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

# fdk-aac lives in Debian's non-free component.
enable_non_free() {
  if grep -rqsE '^(Components:|deb ).* non-free( |$)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return
  fi
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    $SUDO sed -i -E '/^Components:/{/non-free( |$)/!s/$/ non-free/}' /etc/apt/sources.list.d/debian.sources
  elif [ -f /etc/apt/sources.list ]; then
    $SUDO sed -i -E '/^deb /{/ non-free( |$)/!s/$/ non-free/}' /etc/apt/sources.list
  fi
}
for p in "${missing[@]}"; do
  if [ "$p" = libfdk-aac-dev ]; then enable_non_free; fi
done

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
