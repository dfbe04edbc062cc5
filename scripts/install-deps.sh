#!/usr/bin/env bash
# Installs the Debian packages Glintwork needs, for one purpose:
#   scripts/install-deps.sh run       building and running the program (make run, make package)
#   scripts/install-deps.sh windows   building it, and cross-compiling it for Windows
#   scripts/install-deps.sh [test]    all of that, and what the tests and benchmarks use
# Idempotent: asks apt only when something is missing; as root or through sudo.
#
# On Debian 12 with no Vulkan device but the CPU driver, it also brings that driver (Mesa's
# lavapipe) from Debian's own backports suite when the installed one is older than Mesa 24:
# it writes /etc/apt/sources.list.d/glintwork-backports.sources for the mirror the system's
# sources already name, and upgrades mesa-vulkan-drivers (and the Mesa libraries it pulls)
# from it. GLINTWORK_NO_BACKPORTS=1 keeps the old driver. A machine with a GPU, and Debian 13,
# are left as they are.
set -euo pipefail

mode=${1:-test}
# Compilers, CMake and the libraries the program and its tools link; `file` for the package's
# library dependencies (CPack reads which files are programs).
build_packages=(
    build-essential cmake pkg-config file
    libsdl2-dev libvulkan-dev glslang-dev glslang-tools spirv-tools libstb-dev nlohmann-json3-dev
)
# Running it: the Vulkan driver, and for `make run` without a display its own X server and
# the tools that find the window, photograph it and press its keys.
run_packages=(
    mesa-vulkan-drivers vulkan-tools
    xvfb xauth x11-utils xdotool imagemagick
    # SDL's X11 message box draws with X core fonts; a bare Xvfb has only "fixed".
    xfonts-base
)
# The Windows build.
windows_packages=(g++-mingw-w64-x86-64-posix)
# The tests: GoogleTest, clang's run-time for the sanitizer and fuzz passes, the validation
# layer, Python for the script tests, Wine for the Windows build's run, Embree 3 for the
# benchmarks' CPU peer of the ray kernel and the test of its image.
test_packages=(
    clang libclang-rt-14-dev libgtest-dev libgmock-dev vulkan-validationlayers python3 wine64
    libembree-dev
)
case "$mode" in
    run) packages=("${build_packages[@]}" "${run_packages[@]}") ;;
    windows) packages=("${build_packages[@]}" "${windows_packages[@]}") ;;
    test) packages=("${build_packages[@]}" "${run_packages[@]}" "${windows_packages[@]}" "${test_packages[@]}") ;;
    *)
        echo "install-deps: unknown purpose '$mode' (run, windows or test)" >&2
        exit 2
        ;;
esac

sudo_cmd=()
as_root() {
    if [ "$(id -u)" -ne 0 ] && [ ${#sudo_cmd[@]} -eq 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo_cmd=(sudo)
        else
            echo "install-deps: $1 needs root; run as root or install sudo" >&2
            exit 1
        fi
    fi
}
export DEBIAN_FRONTEND=noninteractive

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

missing=()
for p in "${packages[@]}"; do
    installed "$p" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    as_root "installing ${missing[*]}"
    echo "install-deps: installing ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# ---- The CPU Vulkan driver from backports (Debian 12 only) ----
[ "$mode" != windows ] || exit 0
codename=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
[ "$codename" = bookworm ] || exit 0
[ "${GLINTWORK_NO_BACKPORTS:-0}" = 1 ] && exit 0
mesa=$(dpkg-query -W -f='${Version}' mesa-vulkan-drivers 2>/dev/null || true)
mesa_major=${mesa%%.*}
mesa_major=${mesa_major#*:}
[ -n "$mesa_major" ] && [ "$mesa_major" -lt 24 ] 2>/dev/null || exit 0

# Only where the CPU driver is what runs: every Vulkan device is of the CPU type. Mesa's
# backports replace its whole stack, GPU drivers included, so a GPU machine keeps its own.
types=$(vulkaninfo --summary 2>/dev/null | sed -n 's/.*deviceType *= *//p' | sort -u)
if [ -z "$types" ]; then
    echo "install-deps: note: vulkaninfo lists no Vulkan device; keeping Mesa $mesa" >&2
    exit 0
fi
[ "$types" = PHYSICAL_DEVICE_TYPE_CPU ] || exit 0

cat_existing() {
    local f
    for f in "$@"; do [ -f "$f" ] && cat "$f"; done
    return 0
}
# The Debian mirror the system already uses for bookworm, from its one-line or deb822 sources.
mirror=$(
    cat_existing /etc/apt/sources.list /etc/apt/sources.list.d/*.list | awk '$1 == "deb" { i = 2; if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
                           if ($(i + 1) == "bookworm") { print $i; exit } }'
)
if [ -z "$mirror" ]; then
    mirror=$(
        cat_existing /etc/apt/sources.list.d/*.sources | awk '
            /^[[:space:]]*$/ { if (uris != "" && suites ~ /(^| )bookworm( |$)/) { print uris; exit }
                               uris = ""; suites = ""; next }
            tolower($1) == "uris:" { uris = $2 }
            tolower($1) == "suites:" { $1 = ""; suites = $0 " " }
            END { if (uris != "" && suites ~ /(^| )bookworm( |$)/) print uris }' | head -1
    )
fi
if [ -z "$mirror" ]; then
    echo "install-deps: note: no bookworm mirror found in the apt sources; keeping Mesa $mesa" >&2
    exit 0
fi

list=/etc/apt/sources.list.d/glintwork-backports.sources
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
as_root "installing Mesa from bookworm-backports"
echo "install-deps: the CPU Vulkan driver is Mesa $mesa; upgrading it to the newer one in" \
    "bookworm-backports ($list; GLINTWORK_NO_BACKPORTS=1 keeps the old driver)"
{
    echo "# Written by Glintwork's scripts/install-deps.sh: Mesa's CPU Vulkan driver from backports."
    echo "Types: deb"
    echo "URIs: $mirror"
    echo "Suites: bookworm-backports"
    echo "Components: main"
    [ -f "$keyring" ] && echo "Signed-By: $keyring"
} | "${sudo_cmd[@]}" tee "$list" >/dev/null

give_up() {
    echo "install-deps: note: $1; going on with Mesa $mesa" >&2
    "${sudo_cmd[@]}" rm -f "$list"
    "${sudo_cmd[@]}" apt-get update -qq >/dev/null 2>&1 || true
    exit 0
}
# Another source's failure must not stop this one, so the candidate decides, not apt's status.
"${sudo_cmd[@]}" apt-get update -qq 2>/dev/null || true
candidate=$(apt-cache policy -t bookworm-backports mesa-vulkan-drivers 2>/dev/null |
    sed -n 's/^ *Candidate: *//p')
[ -n "$candidate" ] && [ "${candidate%%.*}" -ge 24 ] 2>/dev/null ||
    give_up "bookworm-backports could not be reached or offers no newer driver"
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends -t bookworm-backports \
    mesa-vulkan-drivers || give_up "the backports driver did not install"
