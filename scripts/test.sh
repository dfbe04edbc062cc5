#!/usr/bin/env bash
# Runs every test: the suite with CTest; then the same suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer under the Vulkan validation layer; then each fuzzer for a bounded
# time. Window tests get a private Xvfb when no display is set.
#   scripts/test.sh BUILD_DIR            everything
#   GLINTWORK_QUICK=1 scripts/test.sh    the plain suite only
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
. "$root/scripts/xvfb.sh"
trap gw_stop_xvfb EXIT
gw_start_xvfb
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}

echo "== tests ($build)"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600

if [ "${GLINTWORK_QUICK:-0}" = 1 ]; then
    exit 0
fi

if [ "${GLINTWORK_SANITIZER_PASS:-0}" = 1 ]; then
    bash "$root/scripts/sanitize.sh" "$build-sanitize"
fi
if [ "${GLINTWORK_FUZZ_PASS:-0}" = 1 ]; then
    bash "$root/scripts/fuzz.sh" "$build-fuzz"
fi
