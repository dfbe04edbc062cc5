# Sourced helper: start a private Xvfb when no display is set, and stop it (by PID) on exit.
# After gw_start_xvfb, DISPLAY is set and GW_XVFB_PID holds the PID of the server we started,
# if any. A DISPLAY the caller already has is the user's own and is used as it is; otherwise
# the server picks a free display number itself (-displayfd) and we use it only once that
# server, by its PID, answers there. So runs that start together never share a server, and
# nothing here talks to a server some other process started.
gw_start_xvfb() {
    if [ -n "${DISPLAY:-}" ]; then
        return 0
    fi
    local dir number i
    dir=$(mktemp -d) || return 1
    # Xvfb writes the number to the file once it accepts connections.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
    GW_XVFB_PID=$!
    number=
    for i in $(seq 1 300); do
        if ! kill -0 "$GW_XVFB_PID" 2>/dev/null; then
            break
        fi
        number=$(sed -n '/^[0-9][0-9]*$/p' "$dir/display" 2>/dev/null)
        [ -n "$number" ] && break
        sleep 0.05
    done
    rm -rf "$dir"
    if [ -z "$number" ]; then
        echo "xvfb: Xvfb (pid $GW_XVFB_PID) did not report a display" >&2
        gw_stop_xvfb
        return 1
    fi
    # The display's listening socket must be one of our server's own, and it must answer there.
    if ! gw_xvfb_listens "$GW_XVFB_PID" "$number" ||
        ! DISPLAY=":$number" xdpyinfo >/dev/null 2>&1 || ! kill -0 "$GW_XVFB_PID" 2>/dev/null; then
        echo "xvfb: display :$number is not answered by our Xvfb (pid $GW_XVFB_PID)" >&2
        gw_stop_xvfb
        return 1
    fi
    export DISPLAY=":$number"
    return 0
}

# Whether the process $1 holds a listening socket of display $2 (the abstract or the file one):
# its open sockets' inodes against the socket table's paths.
gw_xvfb_listens() {
    local fd inodes=
    for fd in /proc/"$1"/fd/*; do
        fd=$(readlink "$fd" 2>/dev/null) || continue
        case "$fd" in socket:\[*\]) fd=${fd#socket:[}; inodes="$inodes ${fd%]}" ;; esac
    done
    [ -n "$inodes" ] || return 1
    awk -v own="$inodes" -v n="$2" '
        BEGIN { k = split(own, list, " "); for (i = 1; i <= k; i++) mine[list[i]] = 1 }
        NR > 1 && $6 == "01" && ($8 == "@/tmp/.X11-unix/X" n || $8 == "/tmp/.X11-unix/X" n) &&
            ($7 in mine) { found = 1 }
        END { exit !found }' /proc/net/unix
}

gw_stop_xvfb() {
    if [ -n "${GW_XVFB_PID:-}" ]; then
        kill "$GW_XVFB_PID" 2>/dev/null || true
        wait "$GW_XVFB_PID" 2>/dev/null || true
        GW_XVFB_PID=
    fi
}
