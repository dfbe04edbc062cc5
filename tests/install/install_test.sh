#!/usr/bin/env bash
# The install as a user gets it: the program beside every file it reads in share/glintwork/,
# a glintwork command that runs it there from any folder (here through a link, as a user's
# own bin folder might hold it), a desktop entry whose command and icon exist.
#   install_test.sh REPO BUILD RUN_FILE...
set -uo pipefail
repo=$1
build=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
# The program leaves its Direct3D objects and models to the end of the process on purpose;
# in a sanitizer build the leak check of the whole process would report exactly those.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
# Whatever the program keeps between starts stays in this test's folder.
export XDG_CACHE_HOME=$work/cache GLINTWORK_SHADER_CACHE=$work/cache/glintwork
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

prefix=$work/usr
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1; }

data=$prefix/share/glintwork
[ -x "$data/glintwork" ] || fail "no program in share/glintwork"
for f in "$@"; do
    name=$(basename "$f")
    cmp -s "$repo/$f" "$data/$name" || fail "share/glintwork/$name is not $f"
done
[ -x "$prefix/bin/glintwork" ] || fail "no glintwork command in bin"

# The desktop entry names a command on PATH and an icon of the size its folder says.
entry=$prefix/share/applications/glintwork.desktop
grep -qx 'Exec=glintwork' "$entry" || fail "desktop entry: no Exec=glintwork"
grep -qx 'Icon=glintwork' "$entry" || fail "desktop entry: no Icon=glintwork"
grep -qx 'Type=Application' "$entry" || fail "desktop entry: no Type=Application"
icon=$prefix/share/icons/hicolor/256x256/apps/glintwork.png
# A PNG's width and height are the big-endian words at bytes 16 and 20.
size=$(od -An -tx1 -j16 -N8 "$icon" 2>/dev/null | tr -d ' \n')
[ "$size" = 0000010000000100 ] || fail "icon is not a 256 by 256 PNG (IHDR size $size)"

# Started by name from an empty folder, through a link in another folder on PATH, with a
# private X server (DISPLAY unset): it must find its files, draw and end on Escape.
mkdir -p "$work/links" "$work/elsewhere"
ln -s "$prefix/bin/glintwork" "$work/links/glintwork"
(cd "$work/elsewhere" && env -u DISPLAY PATH="$work/links:$PATH" GLINTWORK_RUN_SECONDS=2 \
    bash "$repo/scripts/run.sh" --installed "$work/shot.png") >"$work/run.out" 2>"$work/run.err"
rc=$?
cat "$work/run.out"
[ "$rc" -eq 0 ] || fail "run.sh --installed exited with $rc"
grep -qx 'run: glintwork exited with code 0' "$work/run.out" || fail "the program did not end with 0"
head -c 8 "$work/shot.png" 2>/dev/null | grep -q PNG || fail "no screenshot"
if [ -s "$work/run.err" ]; then
    echo "standard error:"
    cat "$work/run.err"
    grep -q 'cannot open' "$work/run.err" && fail "the program did not find its files"
fi
[ -z "$(ls -A "$work/elsewhere")" ] || fail "the program wrote into the folder it was started from"
# Its arguments reach the program: --version answers and ends with 0, no window needed.
version=$(cd "$work/elsewhere" && env -u DISPLAY PATH="$work/links:$PATH" glintwork --version)
rc=$?
[ "$rc" -eq 0 ] && [ -n "$version" ] || fail "glintwork --version: exit $rc, '$version'"

[ "$failures" -eq 0 ] || exit 1
echo "ok"
