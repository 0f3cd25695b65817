# Sourced by the accessibility tests. a11y_session SIZE makes a work folder ($work), starts an X
# server of SIZE (such as 1280x800) and an accessibility bus of their own, exports DISPLAY, and
# at exit stops them, and the application if the caller set $app, and removes the folder.
a11y_session() {
    # The renderer a desktop user gets: OpenGL (Mesa's llvmpipe under Xvfb) with the threaded
    # render loop, whatever the test command chose for the in-process tests.
    unset QT_QUICK_BACKEND QSG_RENDER_LOOP QSG_RHI_BACKEND
    work=$(mktemp -d)
    trap a11y_stop EXIT
    a11y_start "$1" "$work"
}

a11y_stop() {
    [ -n "${app:-}" ] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null
    [ -n "${bus:-}" ] && kill "$bus" 2>/dev/null
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}

# a11y_start SIZE WORK: the X server and the accessibility bus; sets xvfb and bus to their ids.
a11y_start() {
    local attempt
    for attempt in 1 2 3; do
        rm -f "$2/display"
        # -noreset: the check below is the server's last client when it leaves, and a server that
        # resets then drops the application connecting at that moment ("could not connect").
        Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset 3>"$2/display" 2>/dev/null &
        xvfb=$!
        for _ in $(seq 100); do grep -q '^[0-9][0-9]*$' "$2/display" 2>/dev/null && break; sleep 0.1; done
        if grep -q '^[0-9][0-9]*$' "$2/display" 2>/dev/null; then
            export DISPLAY=":$(cat "$2/display")"
            # Several servers start at once when tests run side by side: the display counts as up
            # once a client is served on it.
            for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break 2; sleep 0.1; done
        fi
        kill "$xvfb" 2>/dev/null
        wait "$xvfb" 2>/dev/null
    done
    xdotool getdisplaygeometry >/dev/null 2>&1 || { echo "Xvfb did not start"; return 1; }
    # The accessibility bus's socket lies in the runtime folder (else in ~/.cache): a folder of this
    # session's own, for the launcher and for one the session bus may start, so that tests side by
    # side never take each other's socket.
    mkdir -p "$2/runtime" && chmod 700 "$2/runtime"
    export XDG_RUNTIME_DIR="$2/runtime"
    dbus-update-activation-environment DISPLAY XDG_RUNTIME_DIR 2>/dev/null || true
    /usr/libexec/at-spi-bus-launcher --launch-immediately &
    bus=$!
    # An application started before the accessibility bus answers never joins it.
    for _ in $(seq 100); do
        dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress 2>/dev/null |
            grep -q 'unix:' && return 0
        sleep 0.1
    done
    echo "the accessibility bus did not start"
    return 1
}
