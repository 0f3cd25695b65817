#!/bin/bash
# Rows taken away from a live room, then resizes, columns, a new room and the listen toggle, with
# the real X pointer, on a session bus, a real X server and the accessibility bus of its own.
# Usage: rows_taken_test.sh BIN_DIR GATEWAY_SERVER SPEECH_WAV ARTEFACT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${LINTRA_A11Y_INNER:-}" ]; then
    exec env LINTRA_A11Y_INNER=1 dbus-run-session -- bash "$0" "$@"
fi
. "$here/a11y_display.sh"
a11y_session 1600x1000 || exit 1
/usr/bin/python3 "$here/rows_taken_walk.py" "$@"
