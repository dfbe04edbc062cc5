#!/usr/bin/env bash
# Starts the program:
#   scripts/run.sh [BUILD]            the build's program in BUILD/run (default build)
#   scripts/run.sh --installed SHOT   the installed glintwork command, from the current folder
# With a display: runs it there until the user ends it, and reports its exit code.
# Without one: starts a private Xvfb, runs the program for a few seconds, saves a screenshot
# of its window (BUILD/screenshot.png, or SHOT), prints the window's last title, sends Escape
# and reports the exit code. Only the processes started here are stopped, by their PID.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = --installed ]; then
    [ -n "${2:-}" ] || { echo "run: --installed needs the screenshot's path" >&2; exit 2; }
    folder=$PWD
    program=(glintwork)
    shot=$(readlink -f "$2")
else
    build=$(cd "${1:-build}" && pwd)
    folder=$build/run
    program=(./glintwork)
    shot=$build/screenshot.png
fi
title='Glintwork(GPU+Direct3D)'
seconds=${GLINTWORK_RUN_SECONDS:-4}

if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR=$(mktemp -d)
    export XDG_RUNTIME_DIR
fi

if [ -n "${DISPLAY:-}" ]; then
    cd "$folder"
    "${program[@]}"
    rc=$?
    echo "run: glintwork exited with code $rc"
    exit "$rc"
fi

. "$root/scripts/xvfb.sh"
pid=
. "$root/scripts/program_process.sh"
cleanup() {
    stop_program
    gw_stop_xvfb
}
trap cleanup EXIT
gw_start_xvfb || exit 1
echo "run: no display; started Xvfb on $DISPLAY"

(cd "$folder" && exec "${program[@]}") &
pid=$!

# The window: the one with the program's title that belongs to our process.
window=
for _ in $(seq 1 200); do
    kill -0 "$pid" 2>/dev/null || break
    for id in $(xwininfo -root -tree 2>/dev/null | grep -F "\"$title\"" | awk '{print $1}'); do
        if xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -q "= $pid\$"; then
            window=$id
        fi
    done
    [ -n "$window" ] && break
    sleep 0.05
done

if [ -z "$window" ]; then
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"
        rc=$?
        pid=
        echo "run: glintwork ended during start-up with exit code $rc"
        exit "$rc"
    fi
    echo "run: glintwork runs but no window titled \"$title\" appeared"
    exit 1
fi
echo "run: window $window \"$title\", running for $seconds s"

sleep "$seconds"
if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    rc=$?
    pid=
    echo "run: glintwork ended early with exit code $rc"
    exit "$rc"
fi

if import -window "$window" "$shot" 2>/dev/null; then
    echo "run: screenshot saved to $shot"
else
    echo "run: the screenshot could not be taken"
fi
last_title=$(xwininfo -id "$window" | sed -n 's/^xwininfo: Window id: [^ ]* "\(.*\)"$/\1/p')
echo "run: window title: $last_title"

# A failing start-up waits in a message box (its text is on standard error): press OK.
for id in $(xwininfo -root -children 2>/dev/null | awk '/^ +0x/ {print $1}'); do
    if xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DIALOG; then
        echo "run: a message box is open; pressing OK"
        xdotool key --window "$id" Return 2>/dev/null
    fi
done

if kill -0 "$pid" 2>/dev/null; then
    echo "run: sending Escape"
    xdotool key --window "$window" Escape 2>/dev/null
fi
# It ends at once; a build under AddressSanitizer on a loaded machine may take some seconds.
exit_seconds=${GLINTWORK_EXIT_SECONDS:-20}
for _ in $(seq 1 $((exit_seconds * 20))); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
done
if kill -0 "$pid" 2>/dev/null; then
    echo "run: glintwork did not end within $exit_seconds s; stopping it"
    stop_program
    exit 1
fi
wait "$pid"
rc=$?
pid=
echo "run: glintwork exited with code $rc"
exit "$rc"
