#!/bin/bash
# Each screen read over the accessibility bus on a session bus, a real X server and the
# accessibility bus of its own. Usage: screens_test.sh BIN_DIR GATEWAY_SERVER ARTEFACT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${LINTRA_A11Y_INNER:-}" ]; then
    exec env LINTRA_A11Y_INNER=1 dbus-run-session -- bash "$0" "$@"
fi
work=$(mktemp -d)
cleanup() {
    [ -n "${bus:-}" ] && kill "$bus" 2>/dev/null
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
. "$here/a11y_display.sh"
a11y_start 1280x800 "$work" || exit 1
/usr/bin/python3 "$here/screens_walk.py" "$@"
