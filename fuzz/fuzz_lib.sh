# Sourced by the fuzz/run_*_fuzz.sh scripts: the one way a fuzzer is run.
#   fuzz_setup BUILD_DIR            sets $build, $artifacts and $work (a
#                                   directory of this run, removed at exit)
#   fuzz_build TARGET...            builds the fuzzers, or shows why not
#   fuzz_run NAME CORPUS SECONDS MAX_LEN
#                                   runs build/fuzz/NAME on CORPUS for
#                                   SECONDS; on a finding shows the end of
#                                   its log, keeps the input under
#                                   $artifacts and exits 1
fuzz_setup() {
    build=$(cd "$1" && pwd)
    artifacts="$build/fuzz/artifacts"
    mkdir -p "$artifacts"
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
}

fuzz_build() {
    local log
    if ! log=$(cmake --build "$build" --target "$@" 2>&1); then
        echo "$log" >&2
        exit 1
    fi
}

fuzz_run() {
    local name=$1 corpus=$2 seconds=$3 max_len=$4
    echo "-- $name: ${seconds}s on $(ls "$corpus" | wc -l) inputs"
    TMPDIR="$work" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
        -print_final_stats=1 -artifact_prefix="$artifacts/$name-" "$corpus" 2>"$work/$name.log" || {
        tail -n 60 "$work/$name.log" >&2
        echo "$name: finding; see $artifacts" >&2
        exit 1
    }
    grep -E '^stat::number_of_executed_units|^stat::average_exec_per_sec|^#[0-9]+.*DONE' "$work/$name.log" || true
}
