# Shared by scripts/run and scripts/test: the Debian packages the console needs, and the build.
# shellcheck shell=bash

VELTA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Compiler, CMake and Ninja, Qt 6 Widgets, GoogleTest/GoogleMock, libmodbus, pymodbus and mbpoll
# (the independent Modbus peers of the tests, RTU and TCP), and CJK fonts to stand in for
# "宋体". The install checks need CPack's DEB tools (file, dpkg-shlibdeps from dpkg-dev),
# xmllint for the icon and groff for the manual pages; without the last two those checks
# would quietly check less. MQTT: the client library
# (libmosquitto), and the broker, its clients and openssl for the tests; tzdata: the local
# times are checked in zones the system must know.
# scripts/fresh-check proves this list on a fresh Debian 12.
# shellcheck disable=SC2034  # read by the scripts that source this file
VELTA_PACKAGES=(build-essential cmake ninja-build qt6-base-dev libgl-dev libgtest-dev libgmock-dev
                googletest libmodbus-dev pkg-config fonts-arphic-uming fonts-wqy-zenhei
                qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
                desktop-file-utils valgrind file dpkg-dev libxml2-utils groff-base ser2net
                python3-pymodbus mbpoll
                libmosquitto-dev mosquitto mosquitto-clients openssl tzdata)
# The Windows build from Linux (scripts/windows): the MinGW-w64 cross compiler with the posix
# thread model, the tools to fetch and unpack Debian's Qt source, Wine and a private X display
# for the tests, NSIS and zip for the installer and the portable folder; pymodbus and mbpoll
# meet velta.exe over Modbus TCP.
# shellcheck disable=SC2034
VELTA_WIN_PACKAGES=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 dpkg-dev wine wine64
                    xvfb xauth x11-utils nsis zip python3 python3-pymodbus mbpoll)

# The benchmarks (bench/run-all.sh): mbpoll, the independent Modbus master they compare with.
# shellcheck disable=SC2034
VELTA_BENCH_PACKAGES=(mbpoll)

velta_say() { printf '%s\n' "$*" >&2; }

# velta_need_packages PKG...: installs the missing ones as root; otherwise names the command
# to run and stops.
velta_need_packages() {
    if ! command -v dpkg-query >/dev/null 2>&1; then
        velta_say "Not a Debian system: make sure these are installed: $*"
        return 0
    fi
    local missing=() p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
            missing+=("$p")
        fi
    done
    ((${#missing[@]} == 0)) && return 0
    if [[ $(id -u) -eq 0 ]]; then
        velta_say "Installing: ${missing[*]}"
        apt-get update
        DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
    else
        velta_say "Some packages are missing. Install them with:"
        velta_say "  sudo apt-get install ${missing[*]}"
        exit 1
    fi
}

velta_jobs() { echo "${VELTA_JOBS:-$(nproc)}"; }

# velta_build DIR [extra cmake arguments...] [-- targets...]
velta_build() {
    local dir=$1
    shift
    local args=() targets=()
    while (($#)); do
        if [[ $1 == -- ]]; then
            shift
            targets=("$@")
            break
        fi
        args+=("$1")
        shift
    done
    local extra=()
    # Word splitting is wanted: VELTA_CMAKE_ARGS holds several arguments.
    # shellcheck disable=SC2206
    [[ -n ${VELTA_CMAKE_ARGS:-} ]] && extra=(${VELTA_CMAKE_ARGS})
    cmake -G Ninja -S "$VELTA_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "${args[@]}" "${extra[@]}"
    if ((${#targets[@]})); then
        cmake --build "$dir" -j "$(velta_jobs)" --target "${targets[@]}"
    else
        cmake --build "$dir" -j "$(velta_jobs)"
    fi
}
