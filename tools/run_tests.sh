#!/usr/bin/env bash
# Builds everything and runs every test, the way CI does:
#   1. a build with -Wall -Wextra -Werror and all tests (build/),
#   2. an AddressSanitizer + UndefinedBehaviorSanitizer build and all tests
#      again (build-asan/),
#   3. the libFuzzer targets, each for a bounded time (build-fuzz/).
# Usage: tools/run_tests.sh        (FUZZ_SECONDS=N to change the fuzz time)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
fuzz_seconds=${FUZZ_SECONDS:-45}

bash "$root/tools/install_deps.sh"

configure_and_build() {
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" "$@" >/dev/null
    cmake --build "$dir" -j"$jobs"
}

echo "== build with -Werror, all tests"
configure_and_build "$root/build" -DKOR_WERROR=ON
ctest --test-dir "$root/build" --output-on-failure -j"$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build, all tests"
configure_and_build "$root/build-asan" -DKOR_WERROR=ON -DKOR_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$root/build-asan" --output-on-failure -j"$jobs"

echo "== fuzzers, ${fuzz_seconds} s each"
if "$root/tools/install_deps.sh" --check-fuzz; then
    CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -DKOR_FUZZ=ON -DKOR_TESTS=ON >/dev/null
    cmake --build "$root/build-fuzz" -j"$jobs" --target kor_fuzzers
    for script in "$root"/fuzz/run_*_fuzz.sh; do
        [ -e "$script" ] || continue
        echo "-- $(basename "$script")"
        bash "$script" "$root/build-fuzz" "$fuzz_seconds"
    done
else
    echo "fuzzers skipped: clang++ with the libFuzzer runtime is not available on this machine"
fi
echo "== all tests passed"
