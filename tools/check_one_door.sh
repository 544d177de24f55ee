#!/usr/bin/env bash
# Only platform/posix/ (the real Host) reaches the operating system; every
# other part of the product goes through Host members, so that the fake host
# and the fault injector stand in for it. This fails, naming file and line,
# where product code outside platform/posix/ includes an operating-system
# header or calls the system (or LibDsk, which opens files itself) directly.
#
# Left out, since reaching the real system is their purpose: the tests
# (*_test.cpp, tests/, testing/ folders), the fuzzers (*_fuzz.cpp, fuzz/),
# bench/, tools/, packaging/ and samples/.
# Usage: bash tools/check_one_door.sh [SOURCE_DIR]
set -euo pipefail
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
    sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"
    exit 0
fi
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)

# Headers that only the real Host needs.
# (<cerrno>'s numbers are no call: platform/core/errors.cpp translates them.)
headers='unistd|fcntl|dirent|termios|poll|spawn|dlfcn|pwd|grp|signal|time|libdsk|sys/[a-z_]+'
headers="$headers|csignal|ctime|cstdio|fstream|filesystem|thread"
# Calls of the system, whatever their qualification: names no member of
# this code base has.
bare='fork|vfork|pipe2?|waitpid|wait|execv[pe]?|execl[pe]?|dup2?|_exit|alarm|sigaction|sigprocmask|signal|raise'
bare="$bare|kill|clock_gettime|nanosleep|usleep|gettimeofday|localtime_r|gmtime_r|mktime|timegm|popen|system"
bare="$bare|flock|fsync|fdatasync|ioctl|mmap|isatty|tcgetattr|tcsetattr|opendir|readdir|fopen|getenv|setenv|dsk_\w+"
# Names that are also members here (file.read, volume.open): only the
# global ones, ::read(...).
global='open|openat|read|write|close|pread|pwrite|lseek|stat|fstat|lstat|mkdir|unlink|rename|rmdir|time|sleep'

found=$(find "$root" -mindepth 1 \( -path "$root/.*" -o -path "$root/build*" -o -path "$root/platform/posix" \
        -o -path "$root/tests" -o -path "$root/fuzz" -o -path "$root/bench" -o -path "$root/tools" \
        -o -path "$root/packaging" -o -path "$root/samples" -o -name testing \) -prune \
        -o -type f \( -name '*.cpp' -o -name '*.h' \) ! -name '*_test.cpp' ! -name '*_fuzz.cpp' -print |
    sort | HEADERS="$headers" BARE="$bare" GLOBAL="$global" ROOT="$root/" xargs -r perl -ne '
        BEGIN {
            $inc = qr/^\s*#\s*include\s*<($ENV{HEADERS})(\.h)?>/;
            $call = qr/(?:(?<![\w.>:])(?:::|std::)?(?:$ENV{BARE})|(?<![\w>])::(?:$ENV{GLOBAL})|std::(?:time|getenv|system))\s*\(/;
            $other = qr/\berrno\b|std::filesystem|std::[io]?fstream|std::chrono::\w+_clock|std::this_thread/;
        }
        my $line = $_;
        s{//.*}{};
        s{"(?:[^"\\]|\\.)*"}{""}g;
        if (/$inc/ || /$call/ || /$other/) {
            (my $name = $ARGV) =~ s/^\Q$ENV{ROOT}\E//;
            print "$name:$.: $line";
        }
        close ARGV if eof;') || true
if [ -n "$found" ]; then
    printf '%s\n' "$found"
    echo "one door: the lines above reach the operating system outside platform/posix/ (use Host members)" >&2
    exit 1
fi
echo "one door: only platform/posix/ reaches the operating system"
