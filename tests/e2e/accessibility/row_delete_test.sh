#!/bin/bash
# A row of a live room deleted through its cell menu: asked, escaped, deleted and undone, with
# the real X pointer and keys, on a session bus, a real X server and an accessibility bus of its own.
# Usage: row_delete_test.sh BIN_DIR GATEWAY_SERVER SPEECH_WAV ARTEFACT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${LINTRA_A11Y_INNER:-}" ]; then
    exec env LINTRA_A11Y_INNER=1 dbus-run-session -- bash "$0" "$@"
fi
. "$here/a11y_display.sh"
a11y_session 1600x1000 || exit 1
/usr/bin/python3 "$here/row_delete_walk.py" "$@"
