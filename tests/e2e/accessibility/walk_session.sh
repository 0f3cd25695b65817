#!/bin/bash
# Runs a walk of this folder on a session bus, a real X server of 1280 × 800 and the
# accessibility bus of its own. Usage: walk_session.sh WALK BIN_DIR GATEWAY_SERVER ARTEFACT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${LINTRA_A11Y_INNER:-}" ]; then
    exec env LINTRA_A11Y_INNER=1 dbus-run-session -- bash "$0" "$@"
fi
. "$here/a11y_display.sh"
a11y_session 1280x800 || exit 1
walk=$1
shift
/usr/bin/python3 "$here/$walk" "$@"
