#!/usr/bin/env bash
# Builds the fuzz targets into build-fuzz/ (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer over the libraries the programs use) and runs them.
#
#   scripts/fuzz.sh                  every target for 20 seconds (what CI runs)
#   scripts/fuzz.sh TARGET [SECONDS] one target; "all" for every one; SECONDS default 20
#
# Each target starts from its committed seeds in fuzz/corpus/TARGET (with the tokens of
# fuzz/dict/TARGET.dict where there is one); inputs that reach new code
# go to build-fuzz/corpus/TARGET, and an input that fails (crash, sanitizer report, failed
# property, more than 10 s or 2 GB) to build-fuzz/findings/TARGET/. Exit status 1 on a finding.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
target=${1:-all}
seconds=${2:-20}

# clang with libFuzzer and the sanitizer runtimes, and the symbolizer for readable reports.
"$top/scripts/install-deps.sh" clang-14 libclang-rt-14-dev llvm-14

build="$top/build-fuzz"
launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++-14 -DKEX_BUILD_FUZZ=ON -DKEX_BUILD_TESTS=OFF \
    -DKEX_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --target fuzzers -j"$(nproc)"

targets=()
for dir in "$top"/fuzz/corpus/*/; do
    targets+=("$(basename "$dir")")
done
if [ "$target" != all ]; then
    if [ ! -d "$top/fuzz/corpus/$target" ]; then
        echo "fuzz.sh: no target $target (have: ${targets[*]})" >&2
        exit 2
    fi
    targets=("$target")
fi

export QT_QPA_PLATFORM=offscreen
# A smaller quarantine of freed memory than ASan's 256 MB: with it the resident size of a long run
# stays far below the 2 GB limit, which is meant for the inputs, not for ASan's bookkeeping.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=64}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/fuzz/lsan.supp:print_suppressions=0}
symbolizer=$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer || true)
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$symbolizer

status=0
summary=()
for t in "${targets[@]}"; do
    mkdir -p "$build/corpus/$t" "$build/findings/$t"
    log="$build/findings/$t.log"
    echo "== $t: $seconds s"
    dict=()
    [ -f "$top/fuzz/dict/$t.dict" ] && dict=(-dict="$top/fuzz/dict/$t.dict")
    set +e
    "$build/bin/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/findings/$t/" "${dict[@]}" \
        "$build/corpus/$t" "$top/fuzz/corpus/$t" >"$log" 2>&1
    rc=$?
    set -e
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1 || true)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1 || true)
    rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -1 || true)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d" " -f2 || true)
    line=$(printf '%-24s %s s  %s inputs  %s/s  cov %s  peak %s MB' "$t" "$seconds" \
        "${runs:-?}" "${rate:-?}" "${cov:-?}" "${rss:-?}")
    if [ $rc -ne 0 ]; then
        status=1
        line="$line  FINDING (see $log)"
        tail -n 40 "$log"
    fi
    echo "$line"
    summary+=("$line")
done
echo
printf '%s\n' "${summary[@]}"
exit $status
