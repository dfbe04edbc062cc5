#!/usr/bin/env bash
# Runs every test with CTest; window tests get a private Xvfb when no display is set.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xvfb.sh"
trap gw_stop_xvfb EXIT
gw_start_xvfb
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300
