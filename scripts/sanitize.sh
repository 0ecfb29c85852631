#!/usr/bin/env bash
# Builds tests with a sanitizer into a build folder of its own and runs them on SQLite and on a
# throwaway PostgreSQL server, offscreen. Not part of CI: the instrumented build takes a while.
#
#   scripts/sanitize.sh address|thread [TEST...]   (default: tst_kexsearch tst_kexwindow tst_reports)
#
# address: AddressSanitizer, UndefinedBehaviorSanitizer and leaks, in build-asan/.
# thread:  ThreadSanitizer, in build-tsan/. Qt is not instrumented, so hand-offs inside it (its
#          QMutex, thread pool and event queue) are invisible and reported as races between two
#          Qt frames; look at reports with a frame of kex/ or common/ in one of the accesses.
# Logs go to the build folder's sanitize/ folder; the exit status is 1 when any run reported.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-}
shift || true
tests=("$@")
[ ${#tests[@]} -gt 0 ] || tests=(tst_kexsearch tst_kexwindow tst_reports)
case "$kind" in
address) build="$top/build-asan"; flags="-fsanitize=address,undefined -fno-omit-frame-pointer" ;;
thread) build="$top/build-tsan"; flags="-fsanitize=thread" ;;
*) echo "usage: $0 address|thread [TEST...]" >&2; exit 2 ;;
esac
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
    -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DKEX_BUILD_BENCH=OFF -DKEX_BUILD_FUZZ=OFF \
    "${launcher[@]}" >/dev/null
# Two jobs at most: the instrumented compiler needs a lot of memory and the machine is shared.
cmake --build "$build" -j2 --target "${tests[@]}"

mkdir -p "$build/sanitize"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/fuzz/lsan.supp:print_suppressions=0}
# The report tests run pdftotext through QProcess: a fork once threads exist is left to run on.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=0:report_signal_unsafe=0:die_after_fork=0}
run_all() {
    local backend=$1 status=0
    for t in "${tests[@]}"; do
        local log="$build/sanitize/$t-$backend.log"
        KEX_TEST_BACKEND=$backend "$build/bin/$t" >"$log" 2>&1 || true
        local reports
        reports=$(grep -c -E "^(SUMMARY: |.*runtime error:)" "$log" || true)
        printf '%-16s %-9s %s  %s reports\n' "$t" "$backend" "$(grep -E '^Totals' "$log" || echo 'no totals')" "$reports"
        [ "$reports" -eq 0 ] && grep -q '^Totals: .* 0 failed' "$log" || status=1
    done
    return $status
}
export -f run_all
export build
status=0
run_all sqlite || status=1
tests_list="${tests[*]}" "$top/scripts/with-pg.sh" bash -c 'tests=($tests_list); run_all postgres' || status=1
exit $status
