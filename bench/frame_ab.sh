#!/usr/bin/env bash
# Interleaved A/B of the shipped gem's frame between two builds: each round runs one frame
# measurement of build A, then of build B (B first on odd rounds), each in a fresh copy of its
# build's run folder; then per build the median frame rate and kernel time with their spread
# (lowest and highest), and B over A. For a change that must cost nothing: both builds in one
# sitting, so that the machine's load falls on both alike.
#   bench/frame_ab.sh BUILD_A BUILD_B [ROUNDS] [SECONDS]   (defaults: 6 rounds of 2 s)
# Extra environment (GLINTWORK_VALIDATION, LP_NUM_THREADS, ...) goes to both; AB_ENV_A and
# AB_ENV_B add assignments to one side only, so that one build can be measured against itself
# with a setting changed: AB_ENV_A=GLINTWORK_PACK_GROUPS=0 bench/frame_ab.sh build build
# GLINTWORK_AB_GEM names a model both draw instead of the shipped gem (bench/make_finer_models.py
# writes two).
set -euo pipefail
a=$(cd "$1" && pwd)
b=$(cd "$2" && pwd)
rounds=${3:-6}
seconds=${4:-2}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
# Compiled shaders go to the scratch folder, never the user's cache.
export GLINTWORK_SHADER_CACHE="$scratch/shader-cache"

# One measurement of build $1 into figures file $2, with the assignments in $3.
measure() {
    local folder="$scratch/run"
    rm -rf "$folder"
    mkdir -p "$folder"
    cp "$1"/run/* "$folder"/ 2>/dev/null || true
    if [[ -n "${GLINTWORK_AB_GEM:-}" ]]; then cp "$GLINTWORK_AB_GEM" "$folder/gem.obj"; fi
    # shellcheck disable=SC2086
    env ${3:-} "$1/bench/frame" --one-model "$folder" "$seconds" >/dev/null 2>&1
    grep -E '^(fps|kernelMs) ' "$folder/figures.txt" | tr '\n' ' ' >>"$2"
    echo >>"$2"
}

: >"$scratch/a"
: >"$scratch/b"
for ((round = 1; round <= rounds; ++round)); do
    if ((round % 2)); then
        measure "$a" "$scratch/a" "${AB_ENV_A:-}"
        measure "$b" "$scratch/b" "${AB_ENV_B:-}"
    else
        measure "$b" "$scratch/b" "${AB_ENV_B:-}"
        measure "$a" "$scratch/a" "${AB_ENV_A:-}"
    fi
    printf 'round %d  A %s  B %s\n' "$round" "$(tail -1 "$scratch/a")" "$(tail -1 "$scratch/b")"
done

# Median, lowest and highest of field $2 (fps or kernelMs) in file $1.
stats() {
    awk -v key="$2" '{ for (i = 1; i < NF; i += 2) if ($i == key) print $(i + 1) }' "$1" |
        sort -g | awk '{ v[NR] = $1 } END {
            m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf "%.2f %.2f %.2f\n", m, v[1], v[NR] }'
}

printf '\n%-10s %-28s %-28s %s\n' "" "A: median (low-high)" "B: median (low-high)" "B / A"
for key in fps kernelMs; do
    read -r am al ah <<<"$(stats "$scratch/a" $key)"
    read -r bm bl bh <<<"$(stats "$scratch/b" $key)"
    printf '%-10s %-28s %-28s %.3f\n' "$key" "$am ($al-$ah)" "$bm ($bl-$bh)" \
        "$(awk -v x="$bm" -v y="$am" 'BEGIN { print x / y }')"
done
