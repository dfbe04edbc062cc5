#!/usr/bin/env bash
# Runs the benchmarks and prints their figures (nothing here is a pass or fail).
#   scripts/bench.sh [BUILD_DIR]
# Each benchmark's lines appear as it prints them (line-buffered, so a long one shows its
# progress in a log too), and each ends with the time it took.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# The benchmarks' compiled shaders go to a folder of the build's, never the user's cache.
export GLINTWORK_SHADER_CACHE="$(cd "$build" && pwd)/bench-shader-cache"
ran=0
# One benchmark: its heading, its output as it comes, and its measured wall time.
run_bench() {
    local name=$1 start
    shift
    echo "== $name"
    start=$(date +%s%N)
    stdbuf -oL -eL "$@"
    echo "   ($name took $((($(date +%s%N) - start) / 1000000000)) s)"
}
# The frame benchmark first: the figures the program is judged by.
if [ -x "$build/bench/frame" ]; then
    run_bench bench/frame "$build/bench/frame" "$build/run"
    ran=1
fi
# Then start-up with frames 0 and 1, and the kernel against its Embree peer (built only where
# Embree is installed).
for b in startup peer; do
    if [ -x "$build/bench/$b" ]; then
        run_bench "bench/$b" "$build/bench/$b" "$build/run"
        ran=1
    fi
done
# Every other benchmark that has been built.
for b in "$build"/bench/*; do
    [ -f "$b" ] && [ -x "$b" ] || continue
    case "$(basename "$b")" in frame | startup | peer) continue ;; esac
    run_bench "bench/$(basename "$b")" "$b"
    ran=1
done
if [ "$ran" = 0 ]; then
    echo "no benchmarks built in $build/bench"
fi
# The soak last: many frames under the validation layer, resident size early and at the end,
# and every 10 s the frames drawn so far.
# GLINTWORK_SOAK_FRAMES sets the frame count (default 20000); 0 leaves the soak out.
if [ "${GLINTWORK_SOAK_FRAMES:-20000}" != 0 ] && [ -x "$build/tools/glintwork-capture" ]; then
    run_bench bench/soak bash "$root/bench/soak.sh" "$build" "${GLINTWORK_SOAK_FRAMES:-20000}"
fi
