#!/usr/bin/env bash
# The README's commands on a bare Debian 12 system, as a new user would run them, and the
# package on another.
#   scripts/fresh-machine.sh            (as root)
# The bare system is `debootstrap --variant=minbase bookworm` with git and make, from the
# Debian mirror this machine's apt sources name. It is made once and kept in
# GLINTWORK_FRESH_CACHE (default /var/cache/glintwork-fresh-root; GLINTWORK_FRESH_REFRESH=1
# makes it again). Each run copies it, clones the committed HEAD into the copy (uncommitted
# work stays out) and, chrooted there with /proc, /sys and /dev bound, runs the steps in
# GLINTWORK_FRESH_STEPS (default "run test package"), each a make target that must exit 0:
# `make run` must also leave build/screenshot.png, and `make package` one build/glintwork_*.deb.
# For make run and make test it says what apt downloaded and what was installed. Then it runs
# `glintwork-capture --json` there and prints its "device" and "driver" (skipped with
# GLINTWORK_FRESH_CAPTURE=0; a failure is reported, but does not decide the exit).
# The package goes onto a second copy of the bare root: `apt-get install ./glintwork_*.deb`
# must bring everything it needs, and the glintwork command, started from a folder of no
# files of its own under a private Xvfb (scripts/run.sh --installed), must draw its window
# (a screenshot, kept in the run's folder) and end with 0 on Escape.
# It ends with one line and a non-zero exit when a step failed:
#   fresh-machine: make run ok (74 s; 170 MB downloaded, 690 MB installed), make test ok (…),
#   make package ok (9 s; glintwork_0.1.0_amd64.deb, 3148 kB), .deb installed ok (…),
#   glintwork ok (9 s; from /root/elsewhere), driver: llvmpipe, Mesa 25.0.7-…
# GLINTWORK_FRESH_ENV holds VAR=VALUE words for every step (JOBS=4, say);
# GLINTWORK_FRESH_TEST_ENV more for `make test` (the passes to leave out, see scripts/test.sh);
# GLINTWORK_FRESH_TIMEOUT limits each make step (seconds).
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

# ---- Inside a private mount namespace: the chroot sessions ----
# Called as: fresh-machine.sh --session KIND ROOT RUN_DIR, KIND being "build" (the make steps
# on a clone) or "install" (the .deb on a second bare root). Writes RUN_DIR/result-KIND, one
# line per step: NAME EXIT SECONDS [NOTE...].
if [ "${1:-}" = --session ]; then
    kind=$2
    root=$3
    rundir=$4
    result=$rundir/result-$kind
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
        # shellcheck disable=SC2086  # GLINTWORK_FRESH_ENV is VAR=VALUE words
        timeout -k 30 "$seconds" chroot "$root" /usr/bin/env -i HOME=/root PATH="$chroot_path" \
            LANG=C.UTF-8 TERM=dumb ${GLINTWORK_FRESH_ENV:-} "$@" /bin/bash -c "$command" \
            </dev/null >"$log" 2>"$errlog" &
        job=$!
        wait "$job"
        step_rc=$?
        job=
        step_s=$(($(date +%s) - start))
    }
    # What apt fetched and dpkg unpacked since the last apt_mark: "412 MB downloaded, 1630 MB
    # installed". The bare root keeps debootstrap's own packages in apt's cache; they go first.
    apt_mark() {
        rm -f "$root"/var/cache/apt/archives/*.deb
        installed_before=$(installed_kb)
    }
    installed_kb() {
        chroot "$root" dpkg-query -W -f='${Installed-Size}\n' 2>/dev/null | awk '{ s += $1 } END { print s + 0 }'
    }
    apt_figures() {
        local fetched
        fetched=$(find "$root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -printf '%s\n' |
            awk '{ s += $1 } END { printf "%.0f", s / 1048576 }')
        echo "$fetched MB downloaded, $((($(installed_kb) - installed_before) / 1024)) MB installed"
    }
    record() { echo "$*" >>"$result"; }
    : >"$result"

    if [ "$kind" = build ]; then
        step() {
            local name=$1
            shift
            in_chroot "$limit" "$rundir/make-$name.log" "$rundir/make-$name.log" \
                "cd /root/glintwork && make $name" "$@"
        }
        for name in ${GLINTWORK_FRESH_STEPS:-run test package}; do
            note=
            case "$name" in
                run)
                    apt_mark
                    step run
                    note=$(apt_figures)
                    shot=$root/root/glintwork/build/screenshot.png
                    if [ "$step_rc" -eq 0 ] && ! head -c 8 "$shot" 2>/dev/null | grep -q PNG; then
                        step_rc=1
                        note="no screenshot; $note"
                    fi
                    [ -f "$shot" ] && cp "$shot" "$rundir/run-screenshot.png"
                    ;;
                test)
                    apt_mark
                    # shellcheck disable=SC2086
                    step test ${GLINTWORK_FRESH_TEST_ENV:-}
                    note=$(apt_figures)
                    ;;
                package)
                    step package
                    # The package the step wrote, for the install session.
                    debs=("$root"/root/glintwork/build/glintwork_*.deb)
                    if [ "$step_rc" -eq 0 ] && [ -f "${debs[0]}" ] && [ ${#debs[@]} -eq 1 ]; then
                        cp "${debs[0]}" "$rundir/"
                        note="$(basename "${debs[0]}"), $(($(stat -c %s "${debs[0]}") / 1024)) kB"
                    elif [ "$step_rc" -eq 0 ]; then
                        step_rc=1
                        note="not one build/glintwork_*.deb"
                    fi
                    ;;
                *)
                    step "$name"
                    ;;
            esac
            record "$name" "$step_rc" "$step_s" "$note"
        done
        # Which Vulkan device and driver the bare root runs on: the capture tool's JSON, headless.
        if [ "${GLINTWORK_FRESH_CAPTURE:-1}" = 1 ] &&
            [ -x "$root/root/glintwork/build/tools/glintwork-capture" ]; then
            in_chroot 300 "$rundir/capture.json" "$rundir/capture.log" \
                "cd /root/glintwork/build/run && ../tools/glintwork-capture --json --frames 30 --out /tmp/capture.png"
            record capture "$step_rc" "$step_s"
        fi
    else
        # The package as a user installs it, with what it depends on; then, apart, what the
        # check itself needs (an X server and the tools that find a window and photograph it).
        apt_mark
        in_chroot 1800 "$rundir/install.log" "$rundir/install.log" \
            "apt-get update -qq && apt-get install -y -q /tmp/glintwork-deb/*.deb" DEBIAN_FRONTEND=noninteractive
        rc=$step_rc
        record install "$rc" "$step_s" "$(apt_figures)"
        [ "$rc" -eq 0 ] || exit 0
        in_chroot 1800 "$rundir/check-tools.log" "$rundir/check-tools.log" \
            "apt-get install -y -qq --no-install-recommends xvfb xauth x11-utils xdotool imagemagick" \
            DEBIAN_FRONTEND=noninteractive
        if [ "$step_rc" -ne 0 ]; then
            record started "$step_rc" "$step_s" "the check's X tools did not install"
            exit 0
        fi
        # Started by its name, from a folder that holds none of its files.
        in_chroot 300 "$rundir/installed-run.log" "$rundir/installed-run.log" \
            "mkdir -p /root/elsewhere && cd /root/elsewhere && command -v glintwork &&
             glintwork --version &&
             bash /opt/glintwork-check/scripts/run.sh --installed /root/elsewhere/screenshot.png"
        rc=$step_rc
        note="from /root/elsewhere"
        if [ "$rc" -eq 0 ] && ! head -c 8 "$root/root/elsewhere/screenshot.png" 2>/dev/null | grep -q PNG; then
            rc=1
            note="no screenshot"
        fi
        [ -f "$root/root/elsewhere/screenshot.png" ] &&
            cp "$root/root/elsewhere/screenshot.png" "$rundir/installed-screenshot.png"
        record started "$rc" "$step_s" "$note"
    fi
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

unshare --mount --propagation private bash "$self" --session build "$root" "$rundir" 8>&- &
session=$!
wait "$session"
session=
[ -f "$rundir/result-build" ] || fail "the chroot session ended without a result"

# The package, on a second copy of the bare root: it must bring everything it needs itself.
# The check's scripts come from the clone, so they are the committed ones.
debs=("$rundir"/glintwork_*.deb)
if [ -f "${debs[0]}" ]; then
    check=$root/root/glintwork/scripts
    mkdir -p "$rundir/check" && cp "$check/run.sh" "$check/xvfb.sh" "$check/program_process.sh" "$rundir/check/"
    safe_delete "$root" || exit 2
    exec 9>"$cache/lock"
    flock 9
    cp -a "$cache/root" "$root" || fail "copying the bare root failed"
    flock -u 9
    exec 9>&-
    cp -L /etc/resolv.conf "$root/etc/resolv.conf"
    mkdir -p "$root/tmp/glintwork-deb" "$root/opt/glintwork-check/scripts"
    cp "${debs[0]}" "$root/tmp/glintwork-deb/"
    cp "$rundir"/check/* "$root/opt/glintwork-check/scripts/"
    say "installing $(basename "${debs[0]}") on a second bare root"
    unshare --mount --propagation private bash "$self" --session install "$root" "$rundir" 8>&- &
    session=$!
    wait "$session"
    session=
fi

# What each command said at its end, then the summary.
[ -f "$rundir/make-run.log" ] && grep -E '^run: ' "$rundir/make-run.log" | sed 's/^/  /'
[ -f "$rundir/make-test.log" ] && grep -E 'tests passed, [0-9]+ tests? failed|^tests: |^== fuzz |found a problem' \
    "$rundir/make-test.log" | sed 's/^/  /'
[ -f "$rundir/installed-run.log" ] && grep -E '^/|^run: |^glintwork ' "$rundir/installed-run.log" | sed 's/^/  installed: /'

summary=
status=0
add() { summary="${summary:+$summary, }$*"; }
# One step's words: "make run ok (212 s; 310 MB downloaded, ...)" or "... FAILED (exit 2, 40 s)".
words() {
    local what=$1 rc=$2 s=$3 note=$4
    if [ "$rc" -eq 0 ]; then
        echo "$what ok ($s s${note:+; $note})"
    else
        echo "$what FAILED (exit $rc, $s s${note:+; $note})"
    fi
}
capture_rc=-
while read -r name rc s note; do
    case "$name" in
        capture) capture_rc=$rc ;;
        *)
            add "$(words "make $name" "$rc" "$s" "$note")"
            [ "$rc" -eq 0 ] || status=1
            if [ "$rc" -ne 0 ] && [ -f "$rundir/make-$name.log" ]; then
                echo "--- the end of make $name ($rundir/make-$name.log):"
                tail -40 "$rundir/make-$name.log"
            fi
            ;;
    esac
done <"$rundir/result-build"
if [ -f "$rundir/result-install" ]; then
    while read -r name rc s note; do
        case "$name" in
            install) add "$(words ".deb installed" "$rc" "$s" "$note")" ;;
            started) add "$(words "glintwork" "$rc" "$s" "$note")" ;;
        esac
        if [ "$rc" -ne 0 ]; then
            status=1
            for log in install check-tools installed-run; do
                [ -f "$rundir/$log.log" ] || continue
                echo "--- the end of $rundir/$log.log:"
                tail -20 "$rundir/$log.log"
            done
        fi
    done <"$rundir/result-install"
    [ -f "$rundir/installed-screenshot.png" ] && echo "  installed: screenshot $rundir/installed-screenshot.png"
elif grep -q '^package 0 ' "$rundir/result-build"; then
    add ".deb not installed (the second session ended without a result)"
    status=1
fi

# The device and driver from the capture JSON ("device":"…", "driver":"…").
json_field() { grep -o "\"$1\":\"[^\"]*\"" "$rundir/capture.json" 2>/dev/null | head -1; }
case "$capture_rc" in
    -) ;;
    0)
        echo "  capture: $(json_field device)"
        echo "  capture: $(json_field driver)"
        add "driver: $(json_field driver | sed 's/^"driver":"//; s/"$//')"
        ;;
    *)
        echo "  capture: glintwork-capture --json FAILED (exit $capture_rc; $rundir/capture.log):"
        tail -5 "$rundir/capture.log" | sed 's/^/    /'
        add "capture FAILED (exit $capture_rc)"
        ;;
esac
say "$summary"
exit $status
