#!/usr/bin/env bash
# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer, with the
# Vulkan validation layer on. Any sanitizer report or validation message fails it.
#   scripts/sanitize.sh BUILD_DIR
set -euo pipefail
build=${1:-build-sanitize}
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLINTWORK_SANITIZE=ON -DGLINTWORK_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
export GLINTWORK_VALIDATION=1
# The validation layer keeps what it has checked under XDG_CACHE_HOME and checks none of it
# again: a folder of this pass's own, new each time, so that every shader is checked on every
# machine alike and nothing is written to the user's cache.
cache_home=$(mktemp -d)
trap 'rm -rf "$cache_home"' EXIT
export XDG_CACHE_HOME="$cache_home"
# The driver's compiled shaders may be shared (scripts/test.sh names a folder for them).
export MESA_SHADER_CACHE_DIR=${MESA_SHADER_CACHE_DIR:-$cache_home/mesa}
export GLINTWORK_GPU_TIMEOUT_MS=${GLINTWORK_GPU_TIMEOUT_MS:-20000}
export GLINTWORK_SHADER_CACHE="$(cd "$build" && pwd)/test-shader-cache"
# Leaks inside the CPU driver and the X libraries are not ours.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$root/tests/sanitize/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
echo "== tests under ASan, UBSan and the validation layer ($build)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 900
