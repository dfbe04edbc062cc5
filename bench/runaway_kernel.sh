#!/usr/bin/env bash
# The program with a kernel that never ends, in a scratch copy of BUILD's run folder, under a
# private Xvfb: the time from the start until the device is removed, the CPU the process and
# its busiest threads use in the SECONDS after that (the driver's threads should be idle; the
# main thread runs the program's idle loop, which never sleeps), and the time from the
# window's close request until the process has ended. The same figures for the shipped
# kernel follow, for comparison.
#   bench/runaway_kernel.sh BUILD [SECONDS]     (default 3; GLINTWORK_GPU_TIMEOUT_MS applies)
set -uo pipefail
build=$(cd "$1" && pwd)
seconds=${2:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/xvfb.sh"
. "$root/scripts/program_process.sh"
. "$root/scripts/runaway_kernel.sh"
scratch=$(mktemp -d)
pid=
trap 'stop_program; gw_stop_xvfb; rm -rf "$scratch"' EXIT
gw_start_xvfb || exit 1
export XDG_RUNTIME_DIR=$scratch/xdg
mkdir -p "$XDG_RUNTIME_DIR"
ticks=$(getconf CLK_TCK)

now_ms() { echo $(($(date +%s%N) / 1000000)); }
# CPU ticks (user + system) of a /proc stat file.
cpu_of() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "$1" 2>/dev/null || echo 0; }

# Per-thread ticks of $pid as "tid ticks" lines.
thread_ticks() {
    local t
    for t in /proc/"$pid"/task/*; do echo "${t##*/} $(cpu_of "$t/stat")"; done
}

window_of() {
    local i id
    for i in $(seq 1 500); do
        for id in $(xwininfo -root -tree 2>/dev/null | awk '/\("glintwork" "glintwork"\)/ {print $1}'); do
            xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -q "= $pid\$" && { echo "$id"; return 0; }
        done
        sleep 0.02
    done
    return 1
}

# One run in folder $1, labelled $2; waits for the removal line when $3 is 1.
run() {
    local folder=$1 label=$2 runaway=$3 log=$scratch/log.txt
    local start removed=-1 id
    start=$(now_ms)
    (cd "$folder" && exec ./glintwork) 2>"$log" &
    pid=$!
    id=$(window_of) || { echo "$label: no window"; cat "$log"; stop_program; return; }
    if [ "$runaway" -eq 1 ]; then
        for _ in $(seq 1 1200); do
            grep -q 'device was removed' "$log" && { removed=$(($(now_ms) - start)); break; }
            sleep 0.05
        done
    else
        sleep 2
    fi
    # CPU over the next seconds, whole process and per thread.
    local before after
    before=$(thread_ticks)
    local p0
    p0=$(cpu_of /proc/"$pid"/stat)
    sleep "$seconds"
    local p1
    p1=$(cpu_of /proc/"$pid"/stat)
    after=$(thread_ticks)
    local busy
    busy=$(join <(sort <<<"$before") <(sort <<<"$after") |
        awk -v t="$ticks" -v s="$seconds" '{ u = ($3 - $2) / t / s; if (u > 0.05) n++; if (u > m) m = u }
            END { printf "%d threads above 5%% of a core, the busiest at %.0f%%", n, 100 * m }')
    local threads
    threads=$(ls /proc/"$pid"/task | wc -l)
    local sent
    sent=$(now_ms)
    python3 "$root/tests/app/close_window.py" "$id"
    local ended=-1
    for _ in $(seq 1 1500); do
        kill -0 "$pid" 2>/dev/null || { ended=$(($(now_ms) - sent)); break; }
        sleep 0.01
    done
    local rc=killed
    if [ "$ended" -ge 0 ]; then
        wait "$pid" 2>/dev/null
        rc=$?
        pid=
    else
        stop_program
    fi
    echo "$label:"
    if [ "$runaway" -eq 1 ]; then
        if [ "$removed" -ge 0 ]; then
            echo "  device removed      $removed ms after the start"
        else
            echo "  device removed      not within 60 s"
        fi
    fi
    printf '  CPU afterwards      %.2f cores over %s s (%s; %d threads)\n' \
        "$(awk -v d=$((p1 - p0)) -v t="$ticks" -v s="$seconds" 'BEGIN { print d / t / s }')" \
        "$seconds" "$busy" "$threads"
    if [ "$ended" -ge 0 ]; then
        echo "  close to exit       $ended ms (exit code $rc)"
    else
        echo "  close to exit       not within 15 s (killed)"
    fi
}

make_runaway_run_folder "$build/run" "$scratch/runaway" || exit 1
mkdir -p "$scratch/shipped" && cp "$build"/run/* "$scratch/shipped"/
run "$scratch/runaway" "runaway kernel" 1
run "$scratch/shipped" "shipped kernel" 0
