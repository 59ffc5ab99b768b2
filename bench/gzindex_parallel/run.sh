#!/usr/bin/env bash
# Parallel gzip with an index, both sides. For the text and binary inputs of
# bench/run.sh (BENCH_MIB, 40 MiB) and one large input (BENCH_BIG_MIB, 256 MiB,
# the two joined and repeated):
# - writing with the parallel writer (level 6, 2 threads) with its index
#   against without (the member must be the same bytes);
# - reading that file to /dev/null through the writer's index with the
#   seekable reader on 1 and 2 threads, decoding with zlib and with ISA-L,
#   against igzip -d and pigz -d (to /dev/null).
# Each measurement runs RUNS times, the tools taking turns; the table shows
# median wall and CPU time (user + system, all threads) and the wall time
# against the 1-thread zlib read and against igzip. Every reader's output is
# checked against the input once. The machine's load is printed with the
# table: on a shared machine wall times understate what threads gain, and
# CPU times are the steadier measure; steadier still, the instructions each
# tool executes on the first BENCH_SLICE_MIB MiB of each input (valgrind's
# cachegrind without cache simulation; all threads counted), which a busy
# machine does not change.
#
# Usage: bench/gzindex_parallel/run.sh [RUNS]    (default 5)
# Environment: BENCH_BUILD, BENCH_DATA, BENCH_MIB as for bench/run.sh;
#   BENCH_BIG_MIB the size of the large input in MiB; BENCH_FILES the inputs
#   to run (default "text binary big").
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
runs=${1:-5}
build=${BENCH_BUILD:-$root/build/bench-release}
data=${BENCH_DATA:-$build/data}
mib=${BENCH_MIB:-40}
big_mib=${BENCH_BIG_MIB:-256}
files=(${BENCH_FILES:-text binary big})
slice_mib=${BENCH_SLICE_MIB:-8}

# igzip, pigz, GNU time and the rest of the bench level.
bash "$root/scripts/setup.sh" bench >/dev/null

cd "$root"
cmake --preset release -B "$build" -DBUILD_SHARED_LIBS=OFF >/dev/null
cmake --build "$build" -j2 --target gzpar_bench >/dev/null
bench="$build/bench/gzindex_parallel/gzpar_bench"

source "$root/bench/bench_lib.sh"
bench_inputs "$data/gzpar-text" "$data/gzpar-binary"
big="$data/gzpar-big"
bench_mixed "$big" "$big_mib" "$data/gzpar-text" "$data/gzpar-binary"

# run_tools NAME TOOL...: RUNS rounds of every tool (taking turns after a
# warm-up round); leaves "wall cpu" medians in med_wall[tool], med_cpu[tool].
declare -A med_wall med_cpu
run_tools() {
    local tool
    declare -A samples=()
    bench_rounds "$@"
    for tool in "$@"; do
        med_wall[$tool]=$(bench_median "$tool" 1)
        med_cpu[$tool]=$(bench_median "$tool" 3)
    done
}

# instructions COMMAND...: the instructions COMMAND executes (cachegrind's
# "I refs", every thread).
instructions() {
    valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null "$@" \
        >/dev/null 2>"$data/cachegrind.txt" || {
        echo "$0: failed under cachegrind: $*" >&2
        cat "$data/cachegrind.txt" >&2
        exit 1
    }
    awk '/I +refs:/ { gsub(",", "", $NF); n = $NF } END { print n }' "$data/cachegrind.txt"
}
declare -A instr

work="$data/gzpar-work"
rows=()
row() {  # row FILE TOOL BASE_TOOL [IGZIP_TOOL]
    rows+=("$(awk -v f="$1" -v t="$2" -v s="${med_wall[$2]}" -v c="${med_cpu[$2]}" \
        -v b="${med_wall[$3]}" -v cb="${med_cpu[$3]}" -v g="${4:+${med_wall[${4:-x}]}}" \
        -v i="${instr[$2]:-0}" -v ib="${instr[$3]:-0}" 'BEGIN {
        printf "%-7s %-14s %8.3f %7.2f %8.3fx %8.3fx %9s %9.1f %8.3fx\n", f, t, s, c, s / b,
               (cb > 0 ? c / cb : 0), (g == "" ? "" : sprintf("%.3fx", s / g)), i / 1e6,
               (ib > 0 ? i / ib : 0) }')")
}

for name in "${files[@]}"; do
    src="$data/gzpar-$name"
    [ "$name" = big ] && src="$big"
    rm -rf "$work"
    mkdir -p "$work"
    gz="$work/with-index.gz"
    idx="$work/with-index.idx"
    command_for() {
        case $1 in
            write) echo "$bench write 2 $src $work/plain.gz" ;;
            write+index) echo "$bench write 2 $src $gz $idx" ;;
            ek-zlib-1) echo "$bench read 1 zlib $gz $idx /dev/null" ;;
            ek-zlib-2) echo "$bench read 2 zlib $gz $idx /dev/null" ;;
            ek-isal-1) echo "$bench read 1 isal $gz $idx /dev/null" ;;
            ek-isal-2) echo "$bench read 2 isal $gz $idx /dev/null" ;;
            igzip) echo "sh -c 'igzip -d -c $gz > /dev/null'" ;;
            pigz) echo "sh -c 'pigz -d -c $gz > /dev/null'" ;;
        esac
    }
    # (the instructions of the writes are counted below, with the reads')
    run_tools write write+index
    cmp -s "$work/plain.gz" "$gz" || {
        echo "$0: the index changed the member of $name" >&2
        exit 1
    }
    for decoder in zlib isal; do
        "$bench" read 2 "$decoder" "$gz" "$idx" "$work/out"
        cmp -s "$work/out" "$src" || {
            echo "$0: the $decoder read of $name gave different bytes" >&2
            exit 1
        }
    done
    readers=(ek-zlib-1 ek-zlib-2 ek-isal-1 ek-isal-2 igzip pigz)
    # Instructions on a slice: written with and without its index, then read.
    head -c $((slice_mib * 1024 * 1024)) "$src" >"$work/slice"
    sgz="$work/slice.gz" sidx="$work/slice.idx"
    instr[write]=$(instructions "$bench" write 2 "$work/slice" "$work/slice-plain.gz")
    instr[write+index]=$(instructions "$bench" write 2 "$work/slice" "$sgz" "$sidx")
    for tool in ek-zlib-1 ek-zlib-2 ek-isal-1 ek-isal-2; do
        set -- ${tool//-/ }
        instr[$tool]=$(instructions "$bench" read "$3" "$2" "$sgz" "$sidx" /dev/null)
    done
    instr[igzip]=$(instructions igzip -d -c "$sgz")
    instr[pigz]=$(instructions pigz -d -c "$sgz")
    run_tools "${readers[@]}"
    row "$name" write write
    row "$name" write+index write
    for tool in "${readers[@]}"; do
        row "$name" "$tool" ek-zlib-1 igzip
    done
    rows+=("$(printf '%-7s index %d bytes for %d compressed' "$name" "$(stat -c %s "$idx")" \
        "$(stat -c %s "$gz")")")
done
rm -rf "$work"

echo
echo "parallel gzip with an index: ${mib} MiB inputs and ${big_mib} MiB, median of $runs runs," \
    "$(nproc) CPUs, load average $(bench_load)"
printf '%-7s %-14s %8s %7s %9s %9s %9s %9s %9s\n' file tool "wall s" "cpu s" "vs base" \
    "cpu vs" "vs igzip" "Minstr" "instr vs"
echo "(base: write for write+index, ek-zlib-1 for the reads; instructions on the first" \
    "${slice_mib} MiB of each input)"
printf '%s\n' "${rows[@]}"
