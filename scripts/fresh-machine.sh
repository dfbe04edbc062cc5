#!/usr/bin/env bash
# The README's two commands on a bare Debian 12 system, as a new user would run them.
#   scripts/fresh-machine.sh            (as root)
# The bare system is `debootstrap --variant=minbase bookworm` with git and make, from the
# Debian mirror this machine's apt sources name. It is made once and kept in
# GLINTWORK_FRESH_CACHE (default /var/cache/glintwork-fresh-root; GLINTWORK_FRESH_REFRESH=1
# makes it again). Each run copies it, clones the committed HEAD into the copy (uncommitted
# work stays out) and, chrooted there with /proc, /sys and /dev bound, runs `make run`, which
# must exit 0 and leave build/screenshot.png, then `make test`, which must exit 0. Then it
# runs `glintwork-capture --json` there and prints its "device" and "driver" (skipped with
# GLINTWORK_FRESH_CAPTURE=0; a failure is reported, but only the two commands decide the exit).
# It ends with one line and a non-zero exit when either command failed:
#   fresh-machine: make run ok (212 s), make test ok (905 s), driver: llvmpipe, Mesa 25.0.7-…
# GLINTWORK_FRESH_TEST_ENV holds VAR=VALUE words for `make test` in the chroot (the passes to
# leave out, see scripts/test.sh); GLINTWORK_FRESH_TIMEOUT limits each command (seconds).
#
# Deleting a copy that still has /dev bound would delete the machine's /dev. So the mounts
# are made in a private mount namespace (none of them reaches the machine's own), undone in
# reverse order, and a copy is deleted only when /proc/mounts shows nothing at or below it,
# and then with rm --one-file-system.
set -uo pipefail

self=$(readlink -f "$0")
repo=$(cd "$(dirname "$self")/.." && pwd)
cache=${GLINTWORK_FRESH_CACHE:-/var/cache/glintwork-fresh-root}
suite=bookworm
limit=${GLINTWORK_FRESH_TIMEOUT:-4500}
chroot_path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

say() { echo "fresh-machine: $*"; }
fail() {
    echo "fresh-machine: $*" >&2
    exit 2
}

# ---- Mounts and safe deletion ----

# Mount points at or below the folder $1, in the order /proc/mounts lists them.
mounts_below() {
    awk -v dir="$1" '{ m = $2; gsub(/\\040/, " ", m); gsub(/\\011/, "\t", m)
                       if (m == dir || index(m, dir "/") == 1) print m }' /proc/mounts
}

# PIDs of the processes whose root folder is the chroot $1: only ever ones this script started.
chroot_pids() {
    local p root
    for p in /proc/[0-9]*; do
        root=$(readlink "$p/root" 2>/dev/null) || continue
        [ "$root" = "$1" ] && echo "${p#/proc/}"
    done
}

# Ends the processes still running in the chroot $1, by PID: TERM, then KILL after 10 s.
stop_chroot_processes() {
    local pids
    pids=$(chroot_pids "$1")
    [ -n "$pids" ] || return 0
    # shellcheck disable=SC2086
    kill -TERM $pids 2>/dev/null
    for _ in $(seq 1 100); do
        [ -n "$(chroot_pids "$1")" ] || return 0
        sleep 0.1
    done
    pids=$(chroot_pids "$1")
    # shellcheck disable=SC2086
    [ -z "$pids" ] || kill -KILL $pids 2>/dev/null
    sleep 0.5
}

# Unmounts everything at or below $1, deepest (latest) first, and says whether anything is left.
# No lazy unmount: a mount that is busy stays, and the caller must not delete.
unmount_below() {
    local dir=$1 m
    for _ in 1 2 3 4 5; do
        [ -n "$(mounts_below "$dir")" ] || return 0
        while IFS= read -r m; do
            umount "$m" 2>/dev/null
        done < <(mounts_below "$dir" | tac)
        [ -n "$(mounts_below "$dir")" ] || return 0
        stop_chroot_processes "$dir"
        sleep 1
    done
    return 1
}

# Deletes the folder $1 below the cache, never through a mount.
safe_delete() {
    local dir
    [ -e "$1" ] || return 0
    dir=$(readlink -f "$1")
    case "$dir" in
        "$cache"/?*) ;;
        *)
            echo "fresh-machine: not deleting $dir: it is not inside $cache" >&2
            return 1
            ;;
    esac
    stop_chroot_processes "$dir"
    if ! unmount_below "$dir"; then
        echo "fresh-machine: NOT deleting $dir: still mounted below it:" >&2
        mounts_below "$dir" | sed 's/^/  /' >&2
        return 1
    fi
    rm -rf --one-file-system -- "$dir"
}

# ---- Inside a private mount namespace: the chroot session ----
# Called as: fresh-machine.sh --session ROOT RUN_DIR. Writes RUN_DIR/result.
if [ "${1:-}" = --session ]; then
    root=$2
    rundir=$3
    job=
    # shellcheck disable=SC2317  # the EXIT trap
    finish() {
        trap '' INT TERM
        [ -z "$job" ] || kill -TERM "$job" 2>/dev/null
        [ -z "$job" ] || wait "$job" 2>/dev/null
        stop_chroot_processes "$root"
        unmount_below "$root" ||
            echo "fresh-machine: still mounted in the session: $(mounts_below "$root" | tr '\n' ' ')" >&2
    }
    trap finish EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM

    bind() { mount --bind "$1" "$2" && mount --make-private "$2"; }
    bind /proc "$root/proc" || exit 1
    bind /sys "$root/sys" || exit 1
    mount -o remount,bind,ro "$root/sys" || exit 1
    bind /dev "$root/dev" || exit 1
    bind /dev/pts "$root/dev/pts" || exit 1 # apt logs through a terminal
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/dev/shm" || exit 1
    # X servers pick their display by the sockets in /tmp/.X11-unix, but clients reach them by
    # name through the shared network namespace: the chroot sees the machine's sockets, so its
    # Xvfb never takes a display number that one outside already uses, and the other way round.
    for d in /tmp/.X11-unix "$root/tmp/.X11-unix"; do
        [ -d "$d" ] || mkdir -m 1777 "$d" || exit 1
    done
    bind /tmp/.X11-unix "$root/tmp/.X11-unix" || exit 1

    # One shell command in the chroot, as root with a plain login's environment:
    #   in_chroot SECONDS LOG ERRLOG COMMAND [VAR=VALUE...]; sets step_rc and step_s (seconds).
    in_chroot() {
        local seconds=$1 log=$2 errlog=$3 command=$4 start
        shift 4
        start=$(date +%s)
        timeout -k 30 "$seconds" chroot "$root" /usr/bin/env -i HOME=/root PATH="$chroot_path" \
            LANG=C.UTF-8 TERM=dumb "$@" /bin/bash -c "$command" \
            </dev/null >"$log" 2>"$errlog" &
        job=$!
        wait "$job"
        step_rc=$?
        job=
        step_s=$(($(date +%s) - start))
    }
    step() {
        local name=$1
        shift
        in_chroot "$limit" "$rundir/make-$name.log" "$rundir/make-$name.log" \
            "cd /root/glintwork && make $name" "$@"
    }
    step run
    run_rc=$step_rc
    run_s=$step_s
    run_note=
    shot=$root/root/glintwork/build/screenshot.png
    if [ "$run_rc" -eq 0 ] && ! head -c 8 "$shot" 2>/dev/null | grep -q PNG; then
        run_rc=1
        run_note="no screenshot"
    fi
    # shellcheck disable=SC2086
    step test ${GLINTWORK_FRESH_TEST_ENV:-}
    test_rc=$step_rc
    test_s=$step_s
    # Which Vulkan device and driver the bare root runs on: the capture tool's JSON, headless.
    capture_rc=-
    if [ "${GLINTWORK_FRESH_CAPTURE:-1}" = 1 ] &&
        [ -x "$root/root/glintwork/build/tools/glintwork-capture" ]; then
        in_chroot 300 "$rundir/capture.json" "$rundir/capture.log" \
            "cd /root/glintwork/build/run && ../tools/glintwork-capture --json --frames 30 --out /tmp/capture.png"
        capture_rc=$step_rc
    fi
    printf '%s %s %s\n%s %s\n%s\n' "$run_rc" "$run_s" "$run_note" "$test_rc" "$test_s" \
        "$capture_rc" >"$rundir/result"
    exit 0
fi

# ---- The check ----
[ "$(id -u)" -eq 0 ] || fail "needs root (it makes a root file system, mounts and chroots)"
mkdir -p "$cache/runs" || fail "cannot make $cache"
cache=$(readlink -f "$cache")

# The Debian archive as this machine's apt sources name it: the source of its own release.
debian_mirror() {
    local codename
    # shellcheck disable=SC1091
    codename=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
    # shellcheck disable=SC2016  # apt's own field names
    apt-get indextargets --format '$(TARGET_OF)|$(RELEASE)|$(ORIGIN)|$(REPO_URI)' 2>/dev/null |
        awk -F'|' -v c="$codename" '$1 == "deb" && (($2 == c && c != "") || ($3 == "Debian" && $2 !~ /-/)) {
                                        sub(/\/$/, "", $4); print $4; exit }'
}

if ! command -v debootstrap >/dev/null 2>&1; then
    say "installing debootstrap on this machine"
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -qq --no-install-recommends debootstrap >/dev/null 2>&1 || {
        apt-get update -qq && apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
    } || fail "debootstrap could not be installed"
fi

rundir=
root=
session=
making=0
cleanup() {
    trap '' INT TERM
    if [ -n "$session" ]; then
        kill -TERM "$session" 2>/dev/null
        wait "$session" 2>/dev/null
    fi
    [ -z "$root" ] || safe_delete "$root"
    [ "$making" = 0 ] || safe_delete "$cache/root.new"
}
trap cleanup EXIT
trap 'say "interrupted; cleaning up"; exit 130' INT
trap 'say "stopped; cleaning up"; exit 143' TERM

# Makes the bare root once; the lock keeps a second run from copying a root being made.
exec 9>"$cache/lock"
flock 9
if [ "${GLINTWORK_FRESH_REFRESH:-0}" = 1 ] || [ ! -d "$cache/root" ]; then
    mirror=$(debian_mirror)
    [ -n "$mirror" ] || fail "no Debian mirror in this machine's apt sources"
    safe_delete "$cache/root.new" || exit 2
    making=1
    say "making the bare $suite root (debootstrap minbase, git and make) in $cache"
    start=$(date +%s)
    # In its own mount namespace: debootstrap mounts /proc and /sys inside the new root.
    if ! unshare --mount --propagation private debootstrap --variant=minbase \
            --include=git,make "$suite" "$cache/root.new" "$mirror" \
            >"$cache/debootstrap.log" 2>&1; then
        tail -20 "$cache/debootstrap.log" >&2
        fail "debootstrap failed (log: $cache/debootstrap.log)"
    fi
    safe_delete "$cache/root" || exit 2
    mv "$cache/root.new" "$cache/root"
    making=0
    say "bare root made in $(($(date +%s) - start)) s"
fi

# A run holds the lock in its folder while it lasts. The copy of a run that holds it no more
# (killed before its own clean-up) goes now; a run older than a week goes with its logs.
for old in "$cache"/runs/*/; do
    old=${old%/}
    [ -d "$old/root" ] && flock -n "$old/lock" true && safe_delete "$old/root"
done
while IFS= read -r old; do
    flock -n "$old/lock" true && safe_delete "$old"
done < <(find "$cache/runs" -mindepth 1 -maxdepth 1 -type d -mtime +7)

rundir=$(mktemp -d "$cache/runs/$(date +%Y%m%d-%H%M%S).XXXX")
exec 8>"$rundir/lock"
flock 8
root=$rundir/root
cp -a "$cache/root" "$root" || fail "copying the bare root failed"
flock -u 9
exec 9>&-
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
sha=$(git -C "$repo" rev-parse HEAD) || fail "no commit at $repo"
if ! git clone -q --no-hardlinks "$repo" "$root/root/glintwork" ||
    ! git -C "$root/root/glintwork" checkout -q --detach "$sha"; then
    fail "cloning $repo failed"
fi
say "commit ${sha:0:10} on a bare $suite root; logs in $rundir"

unshare --mount --propagation private bash "$self" --session "$root" "$rundir" 8>&- &
session=$!
wait "$session"
session=

if [ ! -s "$rundir/result" ]; then
    fail "the chroot session ended without a result"
fi
{
    read -r run_rc run_s run_note
    read -r test_rc test_s
    read -r capture_rc
} <"$rundir/result"

# What each command said at its end, then the summary.
grep -E '^run: ' "$rundir/make-run.log" | sed 's/^/  /'
grep -E 'tests passed, [0-9]+ tests? failed|^tests: |^== fuzz |found a problem' \
    "$rundir/make-test.log" | sed 's/^/  /'
for f in run test; do
    rc_var=${f}_rc
    [ "${!rc_var}" -eq 0 ] && continue
    echo "--- the end of make $f ($rundir/make-$f.log):"
    tail -40 "$rundir/make-$f.log"
done

# The device and driver from the capture JSON ("device":"…", "driver":"…").
json_field() { grep -o "\"$1\":\"[^\"]*\"" "$rundir/capture.json" 2>/dev/null | head -1; }
driver=
case "$capture_rc" in
    -) ;;
    0)
        echo "  capture: $(json_field device)"
        echo "  capture: $(json_field driver)"
        driver=$(json_field driver | sed 's/^"driver":"//; s/"$//')
        ;;
    *)
        echo "  capture: glintwork-capture --json FAILED (exit $capture_rc; $rundir/capture.log):"
        tail -5 "$rundir/capture.log" | sed 's/^/    /'
        ;;
esac

result() {
    if [ "$2" -eq 0 ]; then
        echo "make $1 ok ($3 s)"
    elif [ -n "${4:-}" ]; then
        echo "make $1 FAILED ($4, $3 s)"
    else
        echo "make $1 FAILED (exit $2, $3 s)"
    fi
}
summary="$(result run "$run_rc" "$run_s" "$run_note"), $(result test "$test_rc" "$test_s")"
case "$capture_rc" in
    -) ;;
    0) summary="$summary, driver: ${driver:-unknown}" ;;
    *) summary="$summary, capture FAILED (exit $capture_rc)" ;;
esac
say "$summary"
[ "$run_rc" -eq 0 ] && [ "$test_rc" -eq 0 ]
