#!/usr/bin/env bash
# Runs every test: the suite with CTest; then the same suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer under the Vulkan validation layer; then each fuzzer for a bounded
# time. Window tests get a private Xvfb when no display is set.
#   scripts/test.sh BUILD_DIR            everything
#   GLINTWORK_QUICK=1 scripts/test.sh    the plain suite only
#   GLINTWORK_SANITIZER_PASS=0 / GLINTWORK_FUZZ_PASS=0 skip one pass;
#   GLINTWORK_FUZZ_SECONDS sets each fuzzer's time (default 60)
set -uo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
. "$root/scripts/xvfb.sh"
logs=$(mktemp -d)
trap 'gw_stop_xvfb; rm -rf "$logs"' EXIT
gw_start_xvfb || exit 1
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
# Compiled shaders go to the build's own cache folder, never the user's.
export GLINTWORK_SHADER_CACHE="$(mkdir -p "$build" && cd "$build" && pwd)/test-shader-cache"
# The driver's and the validation layer's caches go under the build folder too, never the
# user's (the sanitizer pass takes a new one for the validation layer, and shares the driver's).
export XDG_CACHE_HOME="$(cd "$build" && pwd)/test-cache-home"
export MESA_SHADER_CACHE_DIR="$XDG_CACHE_HOME/mesa"
mkdir -p "$MESA_SHADER_CACHE_DIR"
# A kernel that is merely slow on a machine the suite loads fully (and under the sanitizers)
# must not be taken for a hung one: the tests of the time bound set their own.
export GLINTWORK_GPU_TIMEOUT_MS=${GLINTWORK_GPU_TIMEOUT_MS:-20000}

passed=0
failed=0
# Adds one CTest run's counts (from its summary line) to the totals.
count_ctest() {
    local line total bad
    line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -1)
    if [ -z "$line" ]; then
        failed=$((failed + 1))
        return
    fi
    bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
}

status=0
# Seconds each pass took, for the last line: "windows build 20 s, suite 43 s, ...".
times=
took() { times="${times:+$times, }$1 $(($(date +%s) - pass_start)) s"; }
pass_start=$(date +%s)
# The Windows build, where the cross compiler is: the suite's Windows tests look at it.
if command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1; then
    echo "== windows build (build-windows)"
    if ! { cmake -S "$root" -B "$root/build-windows" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null &&
        cmake --build "$root/build-windows" -j "$jobs"; }; then
        status=1
        failed=$((failed + 1))
    fi
    took "windows build"
fi
pass_start=$(date +%s)
echo "== tests ($build)"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 2>&1 | tee "$logs/suite"
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1
count_ctest "$logs/suite"
took suite

if [ "${GLINTWORK_QUICK:-0}" != 1 ]; then
    if [ "${GLINTWORK_SANITIZER_PASS:-1}" = 1 ]; then
        pass_start=$(date +%s)
        bash "$root/scripts/sanitize.sh" "$build-sanitize" 2>&1 | tee "$logs/sanitize"
        [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
        count_ctest "$logs/sanitize"
        took sanitizer
    fi
    if [ "${GLINTWORK_FUZZ_PASS:-1}" = 1 ]; then
        pass_start=$(date +%s)
        # The fuzzers keep the device's own time bound: a blob that never ends is theirs to find.
        env -u GLINTWORK_GPU_TIMEOUT_MS bash "$root/scripts/fuzz.sh" "$build-fuzz" 2>&1 |
            tee "$logs/fuzz"
        if [ "${PIPESTATUS[0]}" -eq 0 ]; then
            passed=$((passed + $(grep -c '^== fuzz ' "$logs/fuzz")))
        else
            status=1
            failed=$((failed + 1))
        fi
        took fuzz
    fi
fi

echo "tests: $passed passed, $failed failed ($times)"
exit $status
