#!/usr/bin/env bash
# scripts/xvfb.sh: runs that start together each get a server of their own, one ending leaves
# the other's display answering, a server that reports someone else's display is refused, a
# server that fails to start is reported, and the user's own DISPLAY is used as it is.
#   xvfb_test.sh REPO
set -uo pipefail
repo=$1
helper=$repo/scripts/xvfb.sh
work=$(mktemp -d)
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
started=()
cleanup() {
    local p
    for p in "${started[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
unset DISPLAY
. "$helper"

# ---- Two at once: each run waits for the same moment, starts its server, reports, then
# holds it until told to stop.
runs=2
for k in $(seq 1 $runs); do
    (
        while [ ! -e "$work/go" ]; do sleep 0.01; done
        gw_start_xvfb || exit 1
        echo "$DISPLAY $GW_XVFB_PID" >"$work/run$k"
        while [ ! -e "$work/stop$k" ]; do sleep 0.05; done
        # Still ours after the other one's server has gone?
        xdpyinfo >/dev/null 2>&1 && gw_xvfb_listens "$GW_XVFB_PID" "${DISPLAY#:}"
        echo $? >"$work/after$k"
        gw_stop_xvfb
    ) &
    started+=($!)
done
touch "$work/go"
for _ in $(seq 1 300); do
    [ -s "$work/run1" ] && [ -s "$work/run2" ] && break
    sleep 0.05
done
if [ -s "$work/run1" ] && [ -s "$work/run2" ]; then
    read -r d1 p1 <"$work/run1"
    read -r d2 p2 <"$work/run2"
    echo "run 1: $d1 (Xvfb $p1); run 2: $d2 (Xvfb $p2)"
    [ "$d1" != "$d2" ] || fail "both runs were given $d1"
    gw_xvfb_listens "$p1" "${d1#:}" || fail "run 1's display $d1 is not served by its Xvfb $p1"
    gw_xvfb_listens "$p2" "${d2#:}" || fail "run 2's display $d2 is not served by its Xvfb $p2"
    # The first run ends; the second must keep its display.
    touch "$work/stop1"
    wait "${started[0]}"
    kill -0 "$p1" 2>/dev/null && fail "run 1's Xvfb $p1 still runs after gw_stop_xvfb"
    touch "$work/stop2"
    wait "${started[1]}"
    [ "$(cat "$work/after2" 2>/dev/null)" = 0 ] || fail "run 2's display $d2 stopped answering when run 1 ended"
    [ "$(cat "$work/after1" 2>/dev/null)" = 0 ] || fail "run 1's display $d1 stopped answering"
else
    fail "the two runs did not both start a server"
    touch "$work/stop1" "$work/stop2"
fi
started=()

# ---- Servers that do not do what they say: a stand-in Xvfb early on PATH.
# It reports the display of a real server it did not start (a borrowed display), or exits
# before reporting anything.
gw_start_xvfb || fail "no server for the borrowed-display case"
real=$DISPLAY
real_pid=$GW_XVFB_PID
mkdir "$work/bin"
cat >"$work/bin/Xvfb" <<EOF
#!/bin/sh
case "\$MODE" in
borrow) echo "${real#:}" >&3; exec sleep 30 ;;
die) exit 1 ;;
esac
EOF
chmod +x "$work/bin/Xvfb"
for mode in borrow die; do
    out=$(
        unset DISPLAY GW_XVFB_PID
        export MODE=$mode PATH="$work/bin:$PATH"
        if gw_start_xvfb 2>"$work/err"; then
            echo "used ${DISPLAY:-nothing}"
        fi
        # Whatever was started is stopped again.
        [ -z "${GW_XVFB_PID:-}" ] || echo "left ${GW_XVFB_PID} running"
    )
    [ -z "$out" ] || fail "$mode: gw_start_xvfb $out"
    [ -s "$work/err" ] || fail "$mode: no message on standard error"
    echo "$mode: $(cat "$work/err")"
done
kill -0 "$real_pid" 2>/dev/null || fail "the real server went with the stand-in"
gw_stop_xvfb

# ---- The user's own display is used as it is, and nothing is started.
out=$(
    export DISPLAY=$real
    gw_start_xvfb
    echo "$DISPLAY ${GW_XVFB_PID:-none}"
)
[ "$out" = "$real none" ] || fail "with DISPLAY=$real set: got '$out'"

[ "$failures" -eq 0 ] || exit 1
echo "ok"
