# Sourced by the accessibility tests. a11y_start SIZE WORK starts an X server of SIZE (such as
# 1280x800) and an accessibility bus of their own, exports DISPLAY and sets xvfb and bus to
# their process ids for the caller's clean-up.
a11y_start() {
    Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>"$2/display" 2>/dev/null &
    xvfb=$!
    for _ in $(seq 100); do [ -s "$2/display" ] && break; sleep 0.1; done
    [ -s "$2/display" ] || { echo "Xvfb did not start"; return 1; }
    export DISPLAY=":$(cat "$2/display")"
    /usr/libexec/at-spi-bus-launcher --launch-immediately &
    bus=$!
}
