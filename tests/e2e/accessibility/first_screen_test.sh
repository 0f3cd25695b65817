#!/bin/bash
# A first start read through the accessibility bus under a real X server: the window's controls
# reach assistive technology, each with a name. Usage: first_screen_test.sh BIN_DIR ARTEFACT_DIR
set -u
bin_dir=$1
artefacts=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$artefacts"

if [ -z "${LINTRA_A11Y_INNER:-}" ]; then
    # A session bus of its own, so no desktop's screen reader or keyring joins in.
    exec env LINTRA_A11Y_INNER=1 dbus-run-session -- bash "$0" "$@"
fi

. "$here/a11y_display.sh"
a11y_session 1280x800 || exit 1

home="$work/home"
mkdir -p "$home/run" && chmod 700 "$home/run"
env HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home/run" \
    QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 LINTRA_SECRET_STORE=memory LINTRA_TEST_RUN=1 \
    "$bin_dir/Lintra" >"$artefacts/first_screen_app.log" 2>&1 &
app=$!
/usr/bin/python3 "$here/atspi_tree.py" "$app" "$artefacts/first_screen_tree.txt" --wait 45
status=$?
# No window, or one whose controls never read a name: what the screen showed is kept.
[ "$status" -eq 2 ] && import -window root "$artefacts/first_screen_unnamed.png" 2>/dev/null
exit "$status"
