#!/usr/bin/env bash
# Installs the Debian packages the project builds and runs with; with --test also those only the
# tests use. Safe to run again: it does nothing when everything is present.
set -euo pipefail

# What the application builds and runs with (the build also compiles its tests and benchmarks).
PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git python3
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-websockets-dev qt6-multimedia-dev qt6-svg-dev qt6-wayland qt6-shadertools-dev qml6-module-qtmultimedia
  qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-controls
  qml6-module-qtquick-templates qml6-module-qtquick-layouts qml6-module-qtquick-shapes
  qml6-module-qt5compat-graphicaleffects
  qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel qml6-module-qtqml qml6-module-qtqml-workerscript qt6-positioning-dev qml6-module-qtpositioning
  # The desktop's own file chooser for the toolkit's file dialogs: through the desktop portal, or GTK's.
  qt6-xdgdesktopportal-platformtheme qt6-gtk-platformtheme
  # Qt's own texts of the dialogs it draws, in the interface languages it has them for.
  qt6-translations-l10n
  qcoro-qt6-dev qtkeychain-qt6-dev libsecret-1-0 nlohmann-json3-dev
  libopus-dev libogg-dev libopusfile-dev libfdk-aac-dev
  libsdl2-dev libespeak-ng-dev espeak-ng-data libzip-dev libqrencode-dev libpulse-dev libudev-dev libmpg123-dev libwayland-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsamplerate0-dev libspeexdsp-dev libsoxr-dev libmp3lame-dev libxcb1-dev
  fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji fonts-inter fonts-jetbrains-mono fonts-comic-neue
  libzxing-dev libfreetype-dev
  # The build cuts the welcome greeting's CJK letters from fonts-noto-cjk with fontTools.
  python3-fonttools
  tzdata
)
# What only the tests run: a sound server, a headless Wayland compositor, the desktop-file checkers,
# a headless X server with a key synthesiser (keyboard input through a real X server), a screen
# grabber (the screenshots the accessibility walks keep), a memory checker (a quit with a held
# controller), a video encoder (the backdrop test clip) and a QR encoder
# (the pass-card pictures of the sign-in tests), the accessibility bus with its Python reader
# (the screens read as a screen reader reads them), a keyring daemon (the keychain against a
# real Secret Service), and a window manager with the X property reader (the desktop starts that
# close the window as a user does).
TEST_PACKAGES=(
  pulseaudio pulseaudio-utils weston appstream desktop-file-utils xvfb xdotool imagemagick valgrind ffmpeg qrencode
  at-spi2-core dbus python3-pyatspi gnome-keyring openbox x11-utils
)
if [ "${1:-}" = "--test" ]; then PACKAGES+=("${TEST_PACKAGES[@]}"); fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# npm fetches the font packages; a machine whose Node.js brings its own npm keeps it.
if ! command -v npm >/dev/null 2>&1; then PACKAGES+=(npm); fi

# The display faces Debian does not package come from the npm registry's font packages, each
# file checked against the font catalog's digest; a file that differs is refused.
fetch_fonts() {
  local root
  root="$(cd "$(dirname "$0")/.." && pwd)"
  python3 "$root/scripts/fetch_fonts.py" --catalog "$root/app/infrastructure/fonts/data/font_catalog.json" \
    --dest "${LINTRA_FONTS_DIR:-$root/.fonts}"
}

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -eq 0 ]; then
  fetch_fonts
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
fetch_fonts
