#!/bin/bash
# Holds with the real X pointer on what lies over a column, on a session bus, a real X server and
# the accessibility bus of its own. Usage: chrome_holds_test.sh BIN_DIR GATEWAY_SERVER ARTEFACT_DIR
exec bash "$(cd "$(dirname "$0")" && pwd)/walk_session.sh" chrome_holds_walk.py "$@"
