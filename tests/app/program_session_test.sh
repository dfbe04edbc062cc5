#!/usr/bin/env bash
# The real program in its run folder.
#   program_session_test.sh RUN_DIR exit-codes   failed window or start-up gives 1 (a display
#                                                that cannot be opened included); headless
#                                                start works
#   program_session_test.sh RUN_DIR window       under a display: title, client size, and
#                                                Escape, a close request or the window's
#                                                destruction end it with 0
#   program_session_test.sh RUN_DIR resize SHOTS CAPTURE
#                                                under a display: resizing and minimising the
#                                                window keep the picture stretched over it and
#                                                standard error empty; screenshots in SHOTS
#   program_session_test.sh RUN_DIR runaway      under a display, with a kernel that never
#                                                ends: the device is removed, the window
#                                                still closes and the program ends with 0
# Exits 77 (skipped) for the window, resize and runaway modes when no display is set.
set -uo pipefail
run_dir=$(cd "$1" && pwd)
mode=$2
here=$(cd "$(dirname "$0")" && pwd)
title='Glintwork(GPU+Direct3D)'
failures=0
pid=
# The program leaves its Direct3D objects and models to the end of the process on purpose;
# in a sanitizer build the leak check of the whole process would report exactly those.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

. "$here/../../scripts/program_process.sh"
. "$here/../../scripts/runaway_kernel.sh"
trap stop_program EXIT

# Waits up to $1 seconds for the program to end; sets rc, or returns 1 if it still runs.
wait_for_exit() {
    local deadline=$(($(date +%s%N) + $1 * 1000000000))
    while kill -0 "$pid" 2>/dev/null; do
        if [ "$(date +%s%N)" -gt "$deadline" ]; then
            return 1
        fi
        sleep 0.02
    done
    wait "$pid"
    rc=$?
    pid=
    return 0
}

# A display name with no server behind it (no socket, no lock file).
dead_display() {
    local n
    for n in $(seq 7700 7799); do
        if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
            echo ":$n"
            return
        fi
    done
    echo ":7799"
}

# The X window of our process: SDL marks its windows with the owning process id.
find_window() {
    local i id
    for i in $(seq 1 250); do
        for id in $(xwininfo -root -tree 2>/dev/null | awk '/\("glintwork" "glintwork"\)/ {print $1}'); do
            if xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -q "= $pid\$"; then
                echo "$id"
                return 0
            fi
        done
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.02
    done
    return 1
}

# Waits until the program runs its loop (the first frame puts the frame rate in window $1's
# title); 1 if it ends or takes a minute.
wait_for_loop() {
    for _ in $(seq 1 600); do
        case $(xwininfo -id "$1" 2>/dev/null) in *'"fps='*) return 0 ;; esac
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

start_program() {
    (cd "$run_dir" && exec ./glintwork) 2>"$log" &
    pid=$!
}

log=$(mktemp)
trap 'stop_program; rm -f "$log"' EXIT

case "$mode" in
exit-codes)
    # A video driver that cannot start: the window cannot be made, so start-up fails.
    (cd "$run_dir" && SDL_VIDEODRIVER=no-such-driver ./glintwork) 2>"$log"
    rc=$?
    [ "$rc" -eq 1 ] || fail "failed window creation gave exit code $rc, want 1"

    # A working directory without the program's files: start-up fails after the window is up,
    # with its message on standard error (no display, so no box to wait for).
    empty=$(mktemp -d)
    (cd "$empty" && exec env -u DISPLAY -u WAYLAND_DISPLAY "$run_dir/glintwork") 2>"$log" &
    pid=$!
    if wait_for_exit 60; then
        [ "$rc" -eq 1 ] || fail "failed start-up gave exit code $rc, want 1"
        [ -s "$log" ] || fail "failed start-up said nothing on standard error"
    else
        fail "start-up without the program's files did not end"
        stop_program
    fi
    rmdir "$empty"

    # --help and --version print on standard output and end the program with 0, before any
    # window; an argument it does not know ends it with 2 and is named as it was given (the
    # command line is made from the arguments and split again as the system splits it).
    out=$(mktemp)
    for option in --help --version; do
        (cd "$run_dir" && exec timeout 20 ./glintwork "$option") >"$out" 2>"$log"
        rc=$?
        echo "$option: exit code $rc, $(wc -l <"$out") lines: $(head -1 "$out")"
        [ "$rc" -eq 0 ] || fail "$option gave exit code $rc, want 0"
        [ -s "$log" ] && fail "$option wrote to standard error: $(cat "$log")"
    done
    (cd "$run_dir" && exec ./glintwork --help) >"$out"
    [ "$(head -1 "$out")" = "usage: glintwork [--help | --version]" ] ||
        fail "--help does not begin with the usage line"
    (cd "$run_dir" && exec ./glintwork --version) >"$out"
    grep -qx 'glintwork [0-9][0-9.]*' "$out" || fail "--version does not print 'glintwork VERSION'"
    for argument in --bogus 'two words' 'say "hi"' 'C:\dir\' 'a\\"b'; do
        (cd "$run_dir" && exec timeout 20 ./glintwork "$argument") >"$out" 2>"$log"
        rc=$?
        [ "$rc" -eq 2 ] || fail "argument [$argument] gave exit code $rc, want 2"
        [ "$(head -1 "$log")" = "glintwork: unknown argument \"$argument\"" ] ||
            fail "argument [$argument]: $(head -1 "$log")"
        [ -s "$out" ] && fail "argument [$argument] wrote to standard output"
    done
    rm -f "$out"

    # A display that is named but has no server: the window cannot be made, so the program
    # says which display and ends with 1 at once, instead of running where no one sees it.
    # Asked for by name, the offscreen driver still runs it.
    dead=$(dead_display)
    started=$(date +%s%N)
    (cd "$run_dir" && DISPLAY=$dead exec env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ./glintwork) 2>"$log" &
    pid=$!
    if wait_for_exit 10; then
        took=$((($(date +%s%N) - started) / 1000000))
        echo "display $dead without a server: exit code $rc after $took ms"
        [ "$rc" -eq 1 ] || fail "a display that cannot be opened gave exit code $rc, want 1"
        [ "$took" -lt 3000 ] || fail "a display that cannot be opened took $took ms to end the program"
        grep -qx "glintwork: cannot open the display \"$dead\"" "$log" ||
            fail "no line naming the display on standard error: $(cat "$log")"
    else
        fail "a display that cannot be opened left the program running"
        stop_program
    fi
    (cd "$run_dir" && DISPLAY=$dead SDL_VIDEODRIVER=offscreen exec ./glintwork) 2>"$log" &
    pid=$!
    if wait_for_exit 2; then
        fail "SDL_VIDEODRIVER=offscreen with a dead display ended with exit code $rc: $(cat "$log")"
    fi
    stop_program

    # No display at all: the window lives on the offscreen driver and the program keeps going.
    (cd "$run_dir" && exec env -u DISPLAY -u WAYLAND_DISPLAY ./glintwork) 2>"$log" &
    pid=$!
    if wait_for_exit 2; then
        fail "headless run ended by itself with exit code $rc:"
        cat "$log"
    fi
    stop_program
    ;;
window)
    if [ -z "${DISPLAY:-}" ]; then
        echo "no display: skipped"
        exit 77
    fi
    for how in escape close destroy; do
        start_program
        if ! id=$(find_window); then
            fail "no window appeared ($how run)"
            cat "$log"
            stop_program
            continue
        fi
        name=$(xwininfo -id "$id" | sed -n 's/^xwininfo: Window id: [^ ]* "\(.*\)"$/\1/p')
        [ "$name" = "$title" ] || fail "window title \"$name\", want \"$title\""
        size=$(xwininfo -id "$id" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
        # The client area of a 300 by 300 frame, as GetClientRect reports it.
        [ "$size" = "284x261" ] || fail "client area $size, want 284x261"

        # End it only once it runs its loop: a window destroyed during start-up is a failed
        # start-up.
        if ! wait_for_loop "$id"; then
            fail "the program never reached its loop ($how run)"
            cat "$log"
            stop_program
            continue
        fi

        sent=$(date +%s%N)
        case "$how" in
        escape) xdotool key --window "$id" Escape 2>/dev/null ;;
        close) python3 "$here/close_window.py" "$id" ;;
        destroy) xdotool windowclose "$id" 2>/dev/null ;;
        esac
        if wait_for_exit 5; then
            echo "$how: exit code $rc after $((($(date +%s%N) - sent) / 1000000)) ms"
            if [ "$rc" -ne 0 ]; then
                fail "$how gave exit code $rc, want 0"
                cat "$log"
            fi
        else
            fail "$how did not end the program within 5 s"
            stop_program
        fi
    done
    ;;
resize)
    # The swap chain follows the window: resized (to one pixel, too), the picture is stretched
    # over the new client area; unmapped, as a window manager minimises a window, nothing is
    # shown and nothing fails; mapped again, it shows again. Standard error stays empty
    # throughout. The screenshots stay in SHOTS (the third argument); the capture tool (the
    # fourth) draws the reference, the 300 by 300 back buffer.
    if [ -z "${DISPLAY:-}" ]; then
        echo "no display: skipped"
        exit 77
    fi
    shots=${3:?resize needs a folder for the screenshots}
    capture=${4:?resize needs the capture tool}
    mkdir -p "$shots"
    rm -f "$shots"/*.png
    (cd "$run_dir" && exec "$capture" --out "$shots/back-buffer.png") >/dev/null 2>&1 ||
        fail "the capture tool drew no reference"
    start_program
    if ! id=$(find_window) || ! wait_for_loop "$id"; then
        fail "the program never reached its loop"
        cat "$log"
        stop_program
        exit 1
    fi
    # Away from the top-left corner and the middle, where other tests' windows and boxes
    # appear.
    xdotool windowmove "$id" 600 0

    # The scene's sky (top fifth) and floor (bottom tenth) hold still while the models move.
    # Scaled to the back buffer's size, a picture stretched over the window matches the back
    # buffer there, where one copied unscaled into a corner, or not drawn, does not (RMSE as a
    # fraction of full scale: measured 0.0004 and 0.04 for a good picture, 0.28 and 0.52 for
    # one in the corner).
    rmse() {  # rmse SHOT GEOMETRY
        compare -metric RMSE \( "$shots/$1.png" -resize '300x300!' -crop "$2" \) \
            \( "$shots/back-buffer.png" -crop "$2" \) null: 2>&1 | sed -n 's/.*(\(.*\)).*/\1/p'
    }
    below() { awk -v got="$1" -v limit="$2" 'BEGIN { exit !(got != "" && got < limit) }'; }
    # The X server shows a presented frame at its own pace, slower on a loaded machine, and
    # another test's window may pass over this one: raise it and look again until the window
    # shows the stretched picture at the size asked for, for up to 15 s.
    shoot() {  # shoot NAME WIDTHxHEIGHT
        local i size sky floor
        for i in $(seq 1 75); do
            xdotool windowraise "$id" 2>/dev/null
            if import -window "$id" "$shots/$1.png" 2>/dev/null; then
                size=$(identify -format '%wx%h' "$shots/$1.png" 2>/dev/null)
                sky=$(rmse "$1" 300x60+0+0)
                floor=$(rmse "$1" 300x30+0+270)
                if [ "$size" = "$2" ] && below "$sky" 0.03 && below "$floor" 0.12; then
                    echo "$1: $size, RMSE sky $sky, floor $floor"
                    return 0
                fi
            fi
            sleep 0.2
        done
        fail "$1.png does not show the back buffer stretched over $2 (it is $size; RMSE sky ${sky:-none}, want < 0.03; floor ${floor:-none}, want < 0.12)"
    }
    shoot start 284x261
    for size in "500 400" "200 150" "1 1" "640 480" "420 380"; do
        xdotool windowsize "$id" $size
        sleep 0.6
    done
    shoot resized 420x380
    client=$(xwininfo -id "$id" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
    [ "$client" = "420x380" ] || fail "client area $client after the resize, want 420x380"
    xdotool windowunmap "$id"
    sleep 1
    kill -0 "$pid" 2>/dev/null || fail "the program ended while its window was unmapped"
    xdotool windowmap "$id"
    sleep 0.5
    shoot restored 420x380

    xdotool key --window "$id" Escape 2>/dev/null
    if wait_for_exit 5; then
        [ "$rc" -eq 0 ] || fail "Escape after the resize gave exit code $rc, want 0"
    else
        fail "Escape after the resize did not end the program"
        stop_program
    fi
    if [ -s "$log" ]; then
        fail "standard error during the resize:"
        cat "$log"
    fi
    ;;
runaway)
    if [ -z "${DISPLAY:-}" ]; then
        echo "no display: skipped"
        exit 77
    fi
    scratch=$(mktemp -d)
    trap 'stop_program; rm -f "$log"; rm -rf "$scratch"' EXIT
    make_runaway_run_folder "$run_dir" "$scratch/run" || fail "cannot make the runaway kernel"
    run_dir=$scratch/run
    started=$(date +%s%N)
    GLINTWORK_GPU_TIMEOUT_MS=500 start_program
    if ! id=$(find_window); then
        fail "no window appeared"
        cat "$log"
    else
        removed=0
        for _ in $(seq 1 600); do
            grep -q 'device was removed' "$log" && { removed=1; break; }
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        if [ "$removed" -ne 1 ]; then
            fail "the device was not removed"
            cat "$log"
        else
            echo "device removed $((($(date +%s%N) - started) / 1000000)) ms after the start"
            sent=$(date +%s%N)
            python3 "$here/close_window.py" "$id"
            if wait_for_exit 5; then
                echo "close: exit code $rc after $((($(date +%s%N) - sent) / 1000000)) ms"
                [ "$rc" -eq 0 ] || { fail "close gave exit code $rc, want 0"; cat "$log"; }
            else
                fail "close did not end the program within 5 s"
            fi
        fi
    fi
    stop_program
    ;;
*)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac

[ "$failures" -eq 0 ]
