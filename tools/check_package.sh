#!/usr/bin/env bash
# Builds the Debian package from a build tree and checks it as a user
# would meet it:
#   1. cpack makes kor-tools_<version>_<arch>.deb (in BUILD_DIR/package/),
#      the version being the project's and the changelog's latest entry's;
#   2. lintian finds no error and no warning (the few that do not apply are
#      overridden, with the reason, in packaging/lintian-overrides);
#   3. dpkg-deb -x unpacks it into a scratch root, where every program
#      answers --version and every manual page and completion is in place;
#   4. the unpacked appxfer makes a real transfer in machine mode 0, which
#      hands every copy to the korcmd beside it (PATH holds no korcmd), and
#      fails without that korcmd;
#   5. the installed demos and guide scripts run with the unpacked programs.
# Usage: bash tools/check_package.sh [BUILD_DIR]     (default: build/)
set -euo pipefail
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
    sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"
    exit 0
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
case $build in /*) ;; *) build=$PWD/$build ;; esac
jobs=$(nproc 2>/dev/null || echo 2)

fail() {
    echo "FAILED: $*" >&2
    exit 1
}
for tool in cpack dpkg-deb dpkg-shlibdeps lintian file; do
    command -v "$tool" >/dev/null || fail "$tool is missing (bash tools/install_deps.sh installs it)"
done

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" >/dev/null
fi
cmake --build "$build" -j"$jobs" >/dev/null

echo "-- package"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
logged=$(sed -n '1s/^kor-tools (\([^)]*\)).*/\1/p' "$root/packaging/changelog")
[ "$version" = "$logged" ] || fail "the project is at $version, but packaging/changelog's latest entry is $logged"
arch=$(dpkg --print-architecture)
out=$build/package
rm -rf "$out"
(cd "$build" && cpack -G DEB -B "$out" >"$out.log" 2>&1) || { cat "$out.log" >&2; fail "cpack"; }
rm -rf "$out/_CPack_Packages" "$out.log"
deb=$out/kor-tools_${version}_${arch}.deb
[ -f "$deb" ] || fail "no $deb (made: $(ls "$out"))"
echo "$deb"
dpkg-deb -f "$deb" Package Version Architecture Depends Section
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "no shared-library dependencies"

echo "-- lintian"
lintian_status=0
lintian --fail-on error,warning "$deb" >"$out/lintian.log" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$out/lintian.log" || true
[ "$lintian_status" = 0 ] || fail "lintian reports errors or warnings"
echo "no errors, no warnings"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kor-package-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
unpacked=$scratch/root
dpkg-deb -x "$deb" "$unpacked"
usr=$unpacked/usr

echo "-- the unpacked files"
for program in appxfer xferfix storykit korcmd korset; do
    [ -x "$usr/bin/$program" ] || fail "no usr/bin/$program"
    said=$("$usr/bin/$program" --version)
    [ "$said" = "$program (KOR tools) $version" ] || fail "$program --version says: $said"
done
for page in man1/appxfer.1 man1/xferfix.1 man1/storykit.1 man1/korcmd.1 man1/korset.1 man7/kor-drives.7; do
    [ -f "$usr/share/man/$page.gz" ] || fail "no usr/share/man/$page.gz"
done
doc=$usr/share/doc/kor-tools
for f in copyright changelog.gz README.md LICENSE demo.sh demo_images.sh samples/guide/lib.sh; do
    [ -f "$doc/$f" ] || fail "no usr/share/doc/kor-tools/$f"
done
completions=$usr/share/bash-completion/completions
[ -f "$completions/appxfer" ] || fail "no usr/share/bash-completion/completions/appxfer"
for program in xferfix storykit korcmd korset; do
    [ "$(readlink "$completions/$program")" = appxfer ] || fail "usr/share/bash-completion/completions/$program is no link to appxfer"
done
bash "$root/packaging/completion/completion_test.sh" "$completions/appxfer" >/dev/null || fail "the packaged completion"
echo "programs, manual pages, completions and documentation in place"

echo "-- a transfer through the korcmd beside the unpacked appxfer"
mkdir -p "$scratch/c" "$scratch/a" "$scratch/a2" "$scratch/empty-path"
cp -R "$doc/samples/appxfer/c/." "$scratch/c/"
# A clean environment: no COMSPEC, and a PATH with no korcmd on it, so only
# the one beside appxfer can do the copies.
transfer() {
    (cd "$scratch/c" && exec env -i PATH="$scratch/empty-path" HOME="$scratch" KOR_MACHINE_MODE=0 \
        KOR_DRIVES="C=$scratch/c;A=$scratch/$1" "$usr/bin/appxfer" C:DEMO A:) </dev/null >"$scratch/$1.log" || true
}
transfer a
cat "$scratch/a.log"
. "$root/samples/guide/lib.sh"
transfer_completed "$scratch/a.log" || fail "the transfer did not complete"
for f in DEMO._bm CASTLE._ST FOREST._ST CASTLE._IM MAP._IM BELL._AU BELL._AD PLAY.EXE README.TXT; do
    [ -f "$scratch/a/DEMO.!ap/$f" ] || fail "A:\\DEMO.!ap\\$f was not copied"
done
for f in CASTLE._ST CASTLE._IM MAP._IM PLAY.EXE; do
    cmp -s "$scratch/c/DEMO.!ap/$f" "$scratch/a/DEMO.!ap/$f" || fail "A:\\DEMO.!ap\\$f differs"
done
rm "$usr/bin/korcmd"
transfer a2
grep -q '^Q817  Copy failed program aborted\.$' "$scratch/a2.log" || fail "without korcmd the copies did not fail"
echo "completed with korcmd beside appxfer; failed (Q817) without it"

echo "-- the installed demos and guide scripts, with the unpacked programs"
dpkg-deb -x "$deb" "$unpacked"  # korcmd back
for script in "$doc/demo.sh" "$doc/demo_images.sh" "$doc/samples/storykit/demo.sh"; do
    KOR_BIN=$usr/bin bash "$script" >"$scratch/demo.log" 2>&1 || { cat "$scratch/demo.log"; fail "installed $script"; }
done
echo "demo.sh, demo_images.sh, samples/storykit/demo.sh: ran"
for script in "$doc"/samples/guide/*.sh; do
    [ "$(basename "$script")" = lib.sh ] && continue
    log=$scratch/guide.log
    KOR_BIN=$usr/bin bash "$script" >"$log" 2>&1 || { cat "$log"; fail "installed $(basename "$script")"; }
    echo "$(basename "$script"): $(tail -n 1 "$log")"
done
echo "package checked: $deb"
