#!/bin/bash
# A live room's settled cards, drawn as pictures, read over the accessibility bus: every text and
# where it stands, on a session bus, a real X server and the accessibility bus of its own.
# Usage: pictured_cards_test.sh BIN_DIR GATEWAY_SERVER SPEECH_WAV ARTEFACT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${LINTRA_A11Y_INNER:-}" ]; then
    exec env LINTRA_A11Y_INNER=1 dbus-run-session -- bash "$0" "$@"
fi
. "$here/a11y_display.sh"
a11y_session 1600x1000 || exit 1
# Qt's software renderer on xcb: only there are settled cards drawn as pictures (other renderers
# draw their glyphs from textures and keep drawing the cards).
export QT_QUICK_BACKEND=software
/usr/bin/python3 "$here/pictured_cards_walk.py" "$@"
