#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer) and
# runs each for a bounded time from its seed corpus. Any crash, leak or sanitizer report fails
# the run; the input that caused it is kept in tests/fuzz/findings/ to become a fixture. A crash
# of glslang, which the compiler contains in a child process, is not ours: such inputs are only
# counted and kept in BUILD_DIR/glslang-crashes/ for reporting upstream.
#   scripts/fuzz.sh BUILD_DIR [SECONDS_PER_FUZZER]
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-${GLINTWORK_FUZZ_SECONDS:-60}}
root=$(cd "$(dirname "$0")/.." && pwd)

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DGLINTWORK_FUZZ=ON -DGLINTWORK_TESTS=ON >/dev/null
list="$build/fuzzers.txt"
targets=$(cut -d'|' -f1 "$list" | tr '\n' ' ')
if [ -z "${targets// /}" ]; then
    echo "fuzz: no fuzz targets" >&2
    exit 1
fi
# shellcheck disable=SC2086
cmake --build "$build" -j "$(nproc)" --target $targets >/dev/null

findings="$root/tests/fuzz/findings"
# The fuzzers' compiles are kept nowhere: each input is compiled as it comes.
export GLINTWORK_SHADER_CACHE=0
status=0
glslangCrashes="$(cd "$build" && pwd)/glslang-crashes"
while IFS='|' read -r name exe seeds dict; do
    [ -n "$name" ] || continue
    work=$(mktemp -d)
    corpus="$work/corpus"
    mkdir -p "$corpus" "$findings"
    for s in $seeds; do
        if [ -d "$s" ]; then
            find "$s" -maxdepth 1 -type f -exec cp {} "$corpus/" \;
        elif [ -f "$s" ]; then
            cp "$s" "$corpus/"
        fi
    done
    options=()
    [ -n "$dict" ] && options+=("-dict=$dict")
    rm -rf "${glslangCrashes:?}/$name"
    mkdir -p "$glslangCrashes/$name"
    echo "== fuzz $name: ${seconds}s from $(ls "$corpus" | wc -l) seeds${dict:+, dictionary $(basename "$dict")}"
    # An input counts as hung after 30 s: the slowest real inputs found take about 4 s here (a
    # thousand materials, each one a pass over the file), and a loaded machine is slower.
    artifactsBefore=$(find "$findings" -maxdepth 1 -name "$name-*" | wc -l)
    if (cd "$work" && GLINTWORK_FUZZ_GLSLANG_CRASHES="$glslangCrashes/$name" "$exe" \
            -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 "${options[@]}" \
            -artifact_prefix="$findings/$name-" -print_final_stats=1 "$corpus" \
            >"$work/log" 2>&1); then
        grep -E '^stat::number_of_executed_units|^Done' "$work/log" | tr '\n' ' '
        echo
        # Edges and corpus at the end, and the fuzzer's own figures (glslang crashes contained).
        grep -E '^#[0-9]+.*DONE' "$work/log" | tail -1 | sed -E 's/^#[0-9]+[[:space:]]+DONE[[:space:]]+/   /;s/ lim:.*//'
        grep '^fuzz stat: ' "$work/log" | sed 's/^fuzz stat: /   /' || true
        kept=$(ls "$glslangCrashes/$name" | wc -l)
        [ "$kept" -eq 0 ] || echo "   inputs that crashed glslang: $kept, in $glslangCrashes/$name"
        # A run that passed leaves no input behind: one that did came from a child process
        # that kept the fuzzer's crash handling (a contained glslang crash written as ours).
        if [ "$(find "$findings" -maxdepth 1 -name "$name-*" | wc -l)" -ne "$artifactsBefore" ]; then
            echo "fuzz: $name passed but left inputs in $findings (a child's crash written as the fuzzer's)" >&2
            status=1
        fi
    else
        echo "fuzz: $name found a problem (inputs in $findings):" >&2
        # The report from its first line (what ran out, the whole stack), else the log's end.
        first=$(grep -n -m1 -E 'ERROR: |ALARM: |deadly signal' "$work/log" | cut -d: -f1 || true)
        if [ -n "$first" ]; then
            sed -n "${first},\$p" "$work/log" | head -120 >&2
        else
            tail -40 "$work/log" >&2
        fi
        status=1
    fi
    rm -rf "$work"
done <"$list"
exit $status
