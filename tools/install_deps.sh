#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, where missing.
# With --check-fuzz: only tells (exit status) whether clang++ can build a
# libFuzzer target here, installing clang's runtime first if it can.
set -uo pipefail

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
install_missing g++ make libgtest-dev libgmock-dev libbenchmark-dev util-linux tmux || exit 1
