#!/usr/bin/env bash
# The Wine prefix the Wine tests share: made once in the build folder (about 10 s, with no
# display, and without Wine's .NET and HTML engines, which it would offer to download), then
# reused.
#   wine_prefix.sh make PREFIX WINE WINESERVER
#   wine_prefix.sh stop PREFIX WINESERVER       ends the prefix's own Wine processes
set -uo pipefail
action=$1
prefix=$2
export WINEPREFIX=$prefix WINEDEBUG=-all
unset DISPLAY
if [ "$action" = stop ]; then
    [ -d "$prefix" ] && "$3" -k 2>/dev/null
    exit 0
fi
if [ -f "$prefix/system.reg" ]; then
    echo "wine prefix: reusing $prefix"
    exit 0
fi
start=$(date +%s%N)
WINEDLLOVERRIDES="mscoree,mshtml=" "$3" wineboot -i >/dev/null 2>&1
# The registry reaches its files when the server ends.
"$4" -w
if [ ! -f "$prefix/system.reg" ]; then
    echo "wine prefix: wineboot did not make $prefix" >&2
    rm -rf "$prefix"
    exit 1
fi
echo "wine prefix: made $prefix in $((($(date +%s%N) - start) / 1000000)) ms"
