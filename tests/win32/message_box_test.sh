#!/usr/bin/env bash
# A real message box under a display: it blocks its caller until OK is pressed, shows no
# caption, and its text has reached standard error as one line by then.
#   message_box_test.sh PROBE     exits 77 (skipped) when no display is set
set -uo pipefail
probe=$1
if [ -z "${DISPLAY:-}" ]; then
    echo "no display: skipped"
    exit 77
fi
top_windows() { xwininfo -root -children 2>/dev/null | awk '/^ +0x/ {print $1}' | sort; }
before=$(top_windows)
err=$(mktemp)
"$probe" 2>"$err" &
pid=$!
# SDL shows the box from a child process of the caller; stop both if the test fails midway.
cleanup() {
    if [ -n "$pid" ]; then
        for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do kill "$child" 2>/dev/null; done
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    fi
    rm -f "$err"
}
trap cleanup EXIT

# The box: a new top-level dialog window (SDL gives its boxes no process id to match).
box=
for _ in $(seq 1 200); do
    for id in $(comm -13 <(echo "$before") <(top_windows)); do
        if xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DIALOG; then
            box=$id
        fi
    done
    [ -n "$box" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
done
if [ -z "$box" ]; then
    echo "FAIL: no message box appeared"
    exit 1
fi
failures=0
sleep 0.3
if ! kill -0 "$pid" 2>/dev/null; then
    echo "FAIL: the caller went on while the box was up"
    failures=1
fi
caption=$(xprop -id "$box" _NET_WM_NAME 2>/dev/null | sed -n 's/^[^=]*= *//p')
if [ -n "$caption" ] && [ "$caption" != '""' ]; then
    echo "FAIL: the box has a caption: $caption"
    failures=1
fi
line=$(cat "$err")
if [ "$line" != "メッシュ作成失敗" ]; then
    echo "FAIL: standard error holds \"$line\", want the box text as one line"
    failures=1
fi

xdotool key --window "$box" Return 2>/dev/null
for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
done
if kill -0 "$pid" 2>/dev/null; then
    echo "FAIL: Return did not dismiss the box"
    exit 1
fi
wait "$pid"
rc=$?
pid=
[ "$rc" -eq 1 ] || { echo "FAIL: MessageBoxW returned $rc, want IDOK (1)"; failures=1; }
[ "$failures" -eq 0 ]
