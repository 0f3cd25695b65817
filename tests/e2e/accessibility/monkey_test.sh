#!/bin/bash
# The seeded random walk over a live room, on a session bus, a real X server and the accessibility
# bus of its own. Usage: monkey_test.sh BIN_DIR GATEWAY_SERVER SPEECH_WAV ARTEFACT_DIR [--seed N] [--seconds S]
set -u
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${LINTRA_A11Y_INNER:-}" ]; then
    exec env LINTRA_A11Y_INNER=1 dbus-run-session -- bash "$0" "$@"
fi
. "$here/a11y_display.sh"
a11y_session 2560x1440 || exit 1
/usr/bin/python3 "$here/monkey_walk.py" "$@"
