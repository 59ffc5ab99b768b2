#!/usr/bin/env bash
# Builds the libFuzzer targets (the `fuzz` preset, clang), replays the inputs
# of every finding ever made for each (fuzz/regressions/<target>/), then
# fuzzes each target whose regressions pass for a fixed time, starting from
# its committed corpus. Any finding (a violated property, a sanitizer report,
# a leak, a timeout or running out of memory) fails the run; the input that
# caused it is saved under build/fuzz/artifacts/<target>/ and the command to
# replay it is printed. A finding's input belongs in fuzz/regressions/<target>/
# from then on, where the ordinary test builds replay it too.
#
# Memory: every target runs with -rss_limit_mb=2048 and -malloc_limit_mb=1024,
# for fuzzing and for the regressions alike. Measured peak resident sizes
# (stat::peak_rss_mb of 30-second runs, ASan included): fuzz_isal 56 MiB,
# fuzz_stream_find 63, the path targets 68-71, fuzz_gzip and fuzz_deflate_raw
# 82, fuzz_zstd 105, fuzz_pgz 159, fuzz_gzindex 196 (in the 15 s before a
# finding stopped it). The largest allocation a correct build makes is a zstd
# window (libzstd allows up to 128 MiB). So a correct build stays far from
# either limit, and two targets at once stay under 4 GiB of the machine's
# 24 GiB.
#
# Usage: fuzz/run.sh [SECONDS] [TARGET...]
#   SECONDS   fuzzing time per target (default 30)
#   TARGET    fuzz_gzip, fuzz_zstd, ... (default: all of them, as listed in
#             fuzz/targets.cmake)
# Environment:
#   FUZZ_JOBS   targets fuzzed at the same time (default 2)
#   FUZZ_SEED   libFuzzer's random seed (default 1, so a run can be repeated;
#               0 lets libFuzzer pick one)
#   FUZZ_MERGE  1: afterwards, add the inputs that found new coverage to the
#               committed corpus (fuzz/corpus/<target>/), minimised
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-30}
shift || true
targets=("$@")

# CMake, clang with libFuzzer and the sanitizer runtimes.
bash "$root/scripts/setup.sh" fuzz

read -r -a known <<<"$(cmake -P "$root/fuzz/targets.cmake")"
[ ${#known[@]} -gt 0 ] || { echo "fuzz/run.sh: no targets in fuzz/targets.cmake" >&2; exit 2; }
if [ ${#targets[@]} -eq 0 ]; then
    targets=("${known[@]}")
fi
for target in "${targets[@]}"; do
    [[ " ${known[*]} " == *" $target "* ]] ||
        { echo "fuzz/run.sh: unknown target $target (known: ${known[*]})" >&2; exit 2; }
done
jobs=${FUZZ_JOBS:-2}
build="$root/build/fuzz"
limits=(-rss_limit_mb=2048 -malloc_limit_mb=1024)
# A smaller quarantine than ASan's default: the decoders allocate large
# windows per input, and recycling them sooner doubles the speed.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16}

# The longest input libFuzzer makes for a target: fuzz_gzindex's raw inputs
# carry whole index files (32 KiB for indexed_gzip's with one window).
max_len() {
    case $1 in
        fuzz_gzindex) echo 40960 ;;
        *) echo 8192 ;;
    esac
}

cd "$root"
cmake --preset fuzz >/dev/null
cmake --build "$build" -j2 --target "${targets[@]}"

# One target: its new inputs go to fuzz/corpus-work/<target>/ (not
# committed); the committed corpus is read as well.
fuzz_one() {
    local target=$1
    local work="$root/fuzz/corpus-work/$target"
    local artifacts="$build/artifacts/$target/"
    mkdir -p "$work" "$artifacts"
    local status=0
    "$build/fuzz/$target" -seed="${FUZZ_SEED:-1}" -max_total_time="$seconds" -timeout=10 \
        "${limits[@]}" -max_len="$(max_len "$target")" -print_final_stats=1 \
        -artifact_prefix="$artifacts" "$work" "$root/fuzz/corpus/$target" \
        >"$build/$target.log" 2>&1 || status=$?
    echo "$status" >"$build/$target.status"
}

# The regressions first, one target after the other: libFuzzer runs each file
# named on its command line once, under the limits of fuzzing, and stops at
# the first that fails. A target that fails them is not fuzzed.
rm -f "$build"/*.status "$build"/*.regress.log
regressed=()
for target in "${targets[@]}"; do
    inputs=()
    for input in "$root/fuzz/regressions/$target"/*; do
        [ -f "$input" ] && inputs+=("$input")
    done
    [ ${#inputs[@]} -gt 0 ] || continue
    echo "replaying ${#inputs[@]} regression input(s) of $target"
    status=0
    "$build/fuzz/$target" -timeout=10 "${limits[@]}" "${inputs[@]}" \
        >"$build/$target.regress.log" 2>&1 || status=$?
    if [ "$status" != 0 ]; then
        echo "$status" >"$build/$target.status"
        regressed+=("$target")
    fi
done

running=0
for target in "${targets[@]}"; do
    [[ " ${regressed[*]} " == *" $target "* ]] && continue
    echo "fuzzing $target for ${seconds}s"
    fuzz_one "$target" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
done
wait || true

failed=0
printf '\n%-22s %14s %10s %10s %8s  %s\n' target executions "exec/s" "coverage" "peak MB" result
for target in "${targets[@]}"; do
    log="$build/$target.log"
    [[ " ${regressed[*]} " == *" $target "* ]] && log="$build/$target.regress.log"
    status=$(cat "$build/$target.status" 2>/dev/null || echo 99)
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2 || true)
    peak=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -1)
    result=ok
    if [[ " ${regressed[*]} " == *" $target "* ]]; then
        result="REGRESSION (exit $status), see $log"
        failed=1
    elif [ "$status" != 0 ]; then
        result="FINDING (exit $status), see $log"
        failed=1
    fi
    printf '%-22s %14s %10s %10s %8s  %s\n' "$target" "${execs:-?}" "${rate:-?}" "${cov:-?}" \
        "${peak:-?}" "$result"
done

if [ "$failed" != 0 ]; then
    echo
    for target in "${targets[@]}"; do
        [ "$(cat "$build/$target.status")" = 0 ] && continue
        echo "==== $target"
        if [[ " ${regressed[*]} " == *" $target "* ]]; then
            grep -E '^Running: |property violated|ERROR: |SUMMARY|timeout|out-of-memory' \
                "$build/$target.regress.log" | head -20
            echo "replay: $build/fuzz/$target ${limits[*]} $root/fuzz/regressions/$target/*"
            continue
        fi
        grep -E 'property violated|ERROR: |SUMMARY|Test unit written|timeout|out-of-memory' \
            "$build/$target.log" | head -20
        for input in "$build/artifacts/$target"/*; do
            [ -e "$input" ] && echo "replay: $build/fuzz/$target ${limits[*]} $input"
        done
    done
    exit 1
fi

if [ "${FUZZ_MERGE:-0}" = 1 ]; then
    for target in "${targets[@]}"; do
        "$build/fuzz/$target" -merge=1 -max_len="$(max_len "$target")" "$root/fuzz/corpus/$target" \
            "$root/fuzz/corpus-work/$target" >"$build/$target.merge.log" 2>&1
        echo "$target: $(ls "$root/fuzz/corpus/$target" | wc -l) inputs in the corpus"
    done
fi
