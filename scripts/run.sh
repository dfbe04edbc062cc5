#!/usr/bin/env bash
# Starts the program in the run folder. Without a display: under a private Xvfb, for a few
# seconds, leaving a screenshot in build/screenshot.png.
set -euo pipefail
build=${1:-build}
cd "$build/run"
exec ./glintwork
