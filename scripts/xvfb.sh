# Sourced helper: start a private Xvfb when no display is set, and stop it (by PID) on exit.
# After sourcing, DISPLAY is set and GW_XVFB_PID holds the PID of the server we started, if any.
gw_start_xvfb() {
    if [ -n "${DISPLAY:-}" ]; then
        return 0
    fi
    local n
    for n in $(seq 90 140); do
        if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
            break
        fi
    done
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    GW_XVFB_PID=$!
    export DISPLAY=":$n"
    local i
    for i in $(seq 1 50); do
        if xdpyinfo >/dev/null 2>&1; then
            return 0
        fi
        sleep 0.1
    done
    echo "xvfb: the X server on $DISPLAY did not start" >&2
    return 1
}

gw_stop_xvfb() {
    if [ -n "${GW_XVFB_PID:-}" ]; then
        kill "$GW_XVFB_PID" 2>/dev/null || true
        wait "$GW_XVFB_PID" 2>/dev/null || true
        GW_XVFB_PID=
    fi
}
