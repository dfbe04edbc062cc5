#!/usr/bin/env bash
# Runs the benchmarks and prints their figures.
set -euo pipefail
build=${1:-build}
echo "no benchmarks yet"
