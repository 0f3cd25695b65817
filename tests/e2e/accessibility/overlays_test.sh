#!/bin/bash
# Every popup, menu and dialog opened from the keyboard over the accessibility bus, on a session
# bus, a real X server and the accessibility bus of its own. Usage: overlays_test.sh BIN_DIR
# GATEWAY_SERVER ARTEFACT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${LINTRA_A11Y_INNER:-}" ]; then
    exec env LINTRA_A11Y_INNER=1 dbus-run-session -- bash "$0" "$@"
fi
. "$here/a11y_display.sh"
a11y_session 1280x800 || exit 1
/usr/bin/python3 "$here/overlays_walk.py" "$@"
