#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, where missing:
#   building and unit tests: g++, cmake, make, GoogleTest, GoogleMock,
#     Google Benchmark, util-linux and mount (the demos' and guide's small
#     diskettes), tmux;
#   manual pages: groff-base and mandoc (the lint), man-db;
#   the Debian package: dpkg-dev (dpkg-shlibdeps), binutils (strip), file,
#     lintian;
#   disk images: mtools and dosfstools (mkfs.fat, fsck.fat), which make and
#     check the FAT images the image tests and the guide use;
#   VHD images: qemu-utils (qemu-img), which makes the VHDs the VHD tests
#     write into and reads them back;
#   shell completion: bash-completion, whose loader the completion test
#     runs the programs' completion through;
#   the documentation's pictures: librsvg2-bin (rsvg-convert renders each
#     SVG in docs/ in a test) and python3 (draws the set's layout from
#     korset list --json).
# Usage: bash tools/install_deps.sh
#        bash tools/install_deps.sh --check-fuzz   only tells (exit status)
#          whether clang++ can build a libFuzzer target here, installing
#          clang's runtime first if it can
set -uo pipefail

if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
    sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"
    exit 0
fi

have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

install_missing() {
    local missing=()
    for p in "$@"; do have_pkg "$p" || missing+=("$p"); done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing packages: ${missing[*]} (install them with apt-get as root)" >&2
        return 1
    fi
    echo "installing: ${missing[*]}"
    apt-get update -qq >/dev/null 2>&1 || true
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

fuzz_works() {
    command -v clang++ >/dev/null 2>&1 || return 1
    local d
    d=$(mktemp -d)
    printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long){return 0;}\n' > "$d/f.cpp"
    clang++ -fsanitize=fuzzer,address,undefined "$d/f.cpp" -o "$d/f" >/dev/null 2>&1
    local rc=$?
    rm -rf "$d"
    return $rc
}

if [ "${1:-}" = "--check-fuzz" ]; then
    fuzz_works && exit 0
    install_missing clang libclang-rt-dev >/dev/null 2>&1 || true
    fuzz_works
    exit $?
fi

command -v cmake >/dev/null 2>&1 || install_missing cmake
install_missing g++ make libgtest-dev libgmock-dev libbenchmark-dev util-linux mount tmux \
    groff-base mandoc man-db dpkg-dev binutils file lintian mtools dosfstools qemu-utils \
    bash-completion librsvg2-bin python3 || exit 1
