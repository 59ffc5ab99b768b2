#!/usr/bin/env bash
# Read speed of the ISA-L stream: extracting the gzip files of bench/run.sh
# (its 40 MiB text and binary inputs, compressed by gzip -6) through the
# ISA-L stream and through the deflate stream (both stacked on file streams
# as the tool stacks them, bench/isal/isal_read), the bare zlib loop
# (bench/zlib_loop), igzip -d, pigz -p 1 -d and gzip -d. Each measurement
# runs RUNS times, the tools taking turns; the table shows the median wall
# time, throughput over the uncompressed size, the median CPU time, and the
# wall time's ratio to the deflate stream's and to igzip's. Every output is
# checked against its original.
#
# Usage: bench/isal/run.sh [RUNS]    (default 5)
# Environment: BENCH_BUILD, BENCH_DATA, BENCH_MIB as for bench/run.sh.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
runs=${1:-5}
build=${BENCH_BUILD:-$root/build/bench-release}
data=${BENCH_DATA:-$build/data}
mib=${BENCH_MIB:-40}

# igzip, pigz, GNU time and the rest of the bench level.
bash "$root/scripts/setup.sh" bench >/dev/null

cd "$root"
cmake --preset release -B "$build" -DBUILD_SHARED_LIBS=OFF >/dev/null
cmake --build "$build" -j2 --target isal_read zlib_loop >/dev/null
reader="$build/bench/isal/isal_read"
loop="$build/bench/zlib_loop/zlib_loop"

source "$root/bench/bench_lib.sh"
bench_inputs "$data/text" "$data/binary"
bytes=$((mib * 1024 * 1024))

command_for() {
    local gz="$work/$name.gz" out="$work/out-$1"
    case $1 in
        isal) echo "$reader isal $gz $out" ;;
        deflate) echo "$reader zlib $gz $out" ;;
        zlib) echo "$loop -x $gz $out" ;;
        igzip) echo "sh -c 'igzip -d -c $gz > $out'" ;;
        pigz) echo "sh -c 'pigz -p 1 -dc $gz > $out'" ;;
        gzip) echo "sh -c 'gzip -dc $gz > $out'" ;;
    esac
}

tools=(isal deflate zlib igzip pigz gzip)
work="$data/isal-work"
declare -A secs cpu
for name in text binary; do
    rm -rf "$work"
    mkdir -p "$work"
    gzip -6 -c "$data/$name" >"$work/$name.gz"
    declare -A samples=()
    for ((round = 0; round <= runs; round++)); do
        order=("${tools[@]:round % ${#tools[@]}}" "${tools[@]:0:round % ${#tools[@]}}")
        for tool in "${order[@]}"; do
            rm -f "$work/out-$tool"
            result=$(eval "timed $(command_for "$tool")")
            [ "$round" = 0 ] && continue
            samples[$tool]+="$result"$'\n'
        done
    done
    for tool in "${tools[@]}"; do
        secs[$name,$tool]=$(printf '%s' "${samples[$tool]}" | awk '{print $1}' | median)
        cpu[$name,$tool]=$(printf '%s' "${samples[$tool]}" | awk '{print $3}' | median)
        cmp -s "$work/out-$tool" "$data/$name" || {
            echo "bench/isal/run.sh: $tool extracted different bytes for $name" >&2
            exit 1
        }
    done
    unset samples
done
rm -rf "$work"

echo
echo "Extracting gzip -6 files of ${mib} MiB, median of $runs runs"
printf '%-7s %-8s %8s %7s %7s %11s %9s\n' file tool "wall s" "MB/s" "cpu s" "vs deflate" "vs igzip"
for name in text binary; do
    for tool in "${tools[@]}"; do
        awk -v f="$name" -v t="$tool" -v s="${secs[$name,$tool]}" -v c="${cpu[$name,$tool]}" \
            -v d="${secs[$name,deflate]}" -v i="${secs[$name,igzip]}" -v n="$bytes" 'BEGIN {
                printf "%-7s %-8s %8.3f %7.1f %7.2f %10.3fx %8.3fx\n", f, t, s,
                       (s > 0 ? n / s / 1e6 : 0), c, (d > 0 ? s / d : 0), (i > 0 ? s / i : 0) }'
    done
done
