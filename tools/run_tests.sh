#!/usr/bin/env bash
# Builds everything and runs every test, the way CI does:
#   1. a build with -Wall -Wextra -Werror and all tests (build/), the
#      manual pages' lint among them,
#   2. an AddressSanitizer + UndefinedBehaviorSanitizer build and all tests
#      again (build-asan/),
#   3. the libFuzzer targets, each for a bounded time (build-fuzz/),
#   4. the Debian package (built from build/, checked with lintian, unpacked
#      and run) and every job of the README's user guide (samples/guide/).
# Usage: bash tools/run_tests.sh           (FUZZ_SECONDS=N to change the fuzz time,
#                                           JOBS=N to build and test with N jobs)
#        bash tools/run_tests.sh --quick   (stage 1 only: one build and its tests)
set -euo pipefail

quick=0
case ${1:-} in
    --help|-h)
        sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"
        exit 0 ;;
    --quick) quick=1 ;;
    "") ;;
    *) echo "unknown option: $1 (see --help)" >&2; exit 2 ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
fuzz_seconds=${FUZZ_SECONDS:-45}

bash "$root/tools/install_deps.sh"

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# Runs ctest and keeps its output, so that the totals can be summed at the end.
run_ctest() {
    local dir=$1 log=$2
    shift 2
    env "$@" ctest --test-dir "$dir" --output-on-failure -j"$jobs" 2>&1 | tee "$log"
}

configure_and_build() {
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" "$@" >/dev/null
    cmake --build "$dir" -j"$jobs"
}

echo "== build with -Werror, all tests"
configure_and_build "$root/build" -DKOR_WERROR=ON
run_ctest "$root/build" "$logs/plain"
ctest_logs=("$logs/plain")

if [ "$quick" = 0 ]; then
    echo "== AddressSanitizer + UndefinedBehaviorSanitizer build, all tests"
    configure_and_build "$root/build-asan" -DKOR_WERROR=ON -DKOR_SANITIZE=ON
    run_ctest "$root/build-asan" "$logs/asan" \
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ctest_logs+=("$logs/asan")

    echo "== fuzzers, ${fuzz_seconds} s each"
    if bash "$root/tools/install_deps.sh" --check-fuzz; then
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

    echo "== Debian package and the user guide's jobs"
    bash "$root/tools/check_package.sh" "$root/build"
    for script in "$root"/samples/guide/*.sh; do
        [ "$(basename "$script")" = lib.sh ] && continue
        echo "-- $(basename "$script")"
        bash "$script" "$root/build" >"$logs/guide" 2>&1 || { cat "$logs/guide"; exit 1; }
        tail -n 1 "$logs/guide"
    done
fi

total=0
skipped=0
for log in "${ctest_logs[@]}"; do
    n=$(sed -n 's/.*tests failed out of \([0-9][0-9]*\).*/\1/p' "$log" | tail -n 1)
    s=$(grep -cE '^[[:space:]]+[0-9]+ - .* \(Skipped\)$' "$log" || true)
    total=$((total + ${n:-0}))
    skipped=$((skipped + ${s:-0}))
done
if [ "$quick" = 1 ]; then
    echo "== quick run: every test ran once (plain build); the full run adds the sanitizers, fuzzers, package and guide"
else
    echo "== every test ran twice (plain and sanitized builds)"
fi
echo "tests: $((total - skipped)) passed, 0 failed, ${skipped} skipped"
