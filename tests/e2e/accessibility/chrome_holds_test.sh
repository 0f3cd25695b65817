#!/bin/bash
# Holds with the real X pointer on what lies over a column, on a session bus, a real X server and
# the accessibility bus of its own. Usage: chrome_holds_test.sh BIN_DIR GATEWAY_SERVER ARTEFACT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${LINTRA_A11Y_INNER:-}" ]; then
    exec env LINTRA_A11Y_INNER=1 dbus-run-session -- bash "$0" "$@"
fi
. "$here/a11y_display.sh"
a11y_session 1280x800 || exit 1
/usr/bin/python3 "$here/chrome_holds_walk.py" "$@"
