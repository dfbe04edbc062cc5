#!/usr/bin/env bash
# Soak: glintwork-capture draws many frames of the shipped scene under the Vulkan validation
# layer while this script samples the tool's resident size from /proc. Prints the resident
# size near frame 1000 and at the end, their ratio, the peak, and the number of validation
# messages the run produced. Figures only: nothing here passes or fails on them.
#   bench/soak.sh [BUILD_DIR] [FRAMES]      FRAMES defaults to 20000
# The early mark is frame 1000, or half the run when it is shorter than 2000 frames.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
frames=${2:-20000}
case "$frames" in
'' | *[!0-9]*) echo "soak: FRAMES must be a whole number, got '$frames'" >&2; exit 2 ;;
esac
tool=$build/tools/glintwork-capture
run_dir=$build/run
if [ ! -x "$tool" ] || [ ! -d "$run_dir" ]; then
    echo "soak: $tool or $run_dir missing; build the glintwork-capture and glintwork_run_files targets" >&2
    exit 2
fi
mark=1000
[ "$frames" -lt 2000 ] && mark=$((frames / 2))

work=$(mktemp -d)
pid=
cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

now_ms() { echo $(($(date +%s%N) / 1000000)); }

begin=$(now_ms)
# The run folder is the tool's working directory (it reads the program's files from there);
# the PNG goes to our own folder so the run folder stays as it was.
(cd "$run_dir" && GLINTWORK_VALIDATION=1 exec "$tool" --frames "$frames" --json --progress --out "$work/soak.png") \
    >"$work/report.json" 2>"$work/stderr.txt" &
pid=$!
# One sample every 200 ms: milliseconds since launch and VmRSS in kB.
# Whether the validation layer is really in the process: a count of 0 means something only then.
# Every 10 s, the frames the tool has drawn out of the total (from its --progress lines).
layer=no
shown=$begin
while [ -r "/proc/$pid/status" ]; do
    if [ "$layer" = no ] && grep -q libVkLayer_khronos_validation "/proc/$pid/maps" 2>/dev/null; then
        layer=yes
    fi
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$rss" ] && echo "$(($(now_ms) - begin)) $rss" >>"$work/samples.txt"
    if [ $(($(now_ms) - shown)) -ge 10000 ]; then
        shown=$(now_ms)
        done_line=$(grep '^glintwork-capture: frame ' "$work/stderr.txt" 2>/dev/null | tail -1)
        echo "soak: ${done_line:+${done_line#glintwork-capture: }, }$(((shown - begin) / 1000)) s in, resident ${rss:-?} kB"
    fi
    sleep 0.2
done
set +e
wait "$pid"
rc=$?
set -e
pid=

validation=$(grep -c 'glintwork vulkan validation:' "$work/stderr.txt" || true)
if [ "$rc" -ne 0 ]; then
    echo "soak: glintwork-capture exited with $rc"
    head -n 20 "$work/stderr.txt"
    exit 1
fi
if [ "$layer" = no ]; then
    echo "soak: the validation layer was not loaded; the validation count below means nothing"
fi

report=$(cat "$work/report.json")
field() { echo "$report" | sed -n "s/.*\"$1\":\([0-9.]*\).*/\1/p"; }
startup=$(field startupMs)
fps=$(field fps)
median=$(echo "$report" | sed -n 's/.*"median":\([0-9.]*\).*/\1/p')

# Time of frame k, from the tool's own start-up time and mean frame time; the sample taken
# closest to the mark stands for it, the last sample for the end of the run.
awk -v startup="$startup" -v fps="$fps" -v mark="$mark" -v frames="$frames" \
    -v median="$median" -v validation="$validation" -v layer="$layer" '
    { t[NR] = $1; rss[NR] = $2; if ($2 > peak) peak = $2 }
    END {
        if (NR == 0 || fps <= 0) { print "soak: no samples were taken"; exit 1 }
        frameMs = 1000.0 / fps
        want = startup + mark * frameMs
        best = 1
        for (i = 1; i <= NR; i++) if ((t[i] - want) ^ 2 < (t[best] - want) ^ 2) best = i
        atMark = (t[best] - startup) / frameMs
        if (atMark < 0) atMark = 0
        printf "frames              %d (median frame %.1f ms, %.1f fps, start-up %.0f ms)\n", frames, median, fps, startup
        printf "samples             %d, every 200 ms\n", NR
        printf "resident at frame %d %d kB (sample at about frame %.0f)\n", mark, rss[best], atMark
        printf "resident at the end %d kB\n", rss[NR]
        printf "end / frame %d     %.4f\n", mark, rss[NR] / rss[best]
        printf "peak resident       %d kB\n", peak
        printf "validation messages %d (validation layer loaded: %s)\n", validation, layer
    }' "$work/samples.txt"
