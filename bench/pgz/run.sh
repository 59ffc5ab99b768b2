#!/usr/bin/env bash
# The parallel gzip writer (ek_stream_pgz) against the deflate stream, the
# bare zlib loop (bench/zlib_loop) and pigz with the same thread count, on the
# text and binary inputs that bench/run.sh uses (made the same way, from the
# machine's files), at levels 1, 6 and 9, for 1 and 2 threads. Each
# measurement runs RUNS times, the tools taking turns; the table shows median
# wall and CPU time (user + system, all threads), each against the deflate
# stream's, median peak resident memory, and the compressed size against the
# deflate stream's. Every output is checked with gzip -t and against its input.
# On a machine shared with other sessions the scheduler gives each session a
# fair share whatever its thread count, so wall times there understate what
# threads gain: run it on a quiet machine.
#
# Usage: bench/pgz/run.sh [RUNS]       (default 3)
# Environment:
#   BENCH_BUILD  build folder of the Release build (default build/bench-release)
#   BENCH_DATA   folder for the data and outputs (default BENCH_BUILD/data)
#   BENCH_MIB    size of each input file in MiB (default 32)
#   BENCH_LEVELS levels to run (default "1 6 9")
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
runs=${1:-3}
build=${BENCH_BUILD:-$root/build/bench-release}
data=${BENCH_DATA:-$build/data}
mib=${BENCH_MIB:-32}
levels=(${BENCH_LEVELS:-1 6 9})

# pigz, GNU time and the rest of the bench level.
bash "$root/scripts/setup.sh" bench >/dev/null

cd "$root"
cmake --preset release -B "$build" -DBUILD_SHARED_LIBS=OFF >/dev/null
cmake --build "$build" -j2 --target pgz_bench zlib_loop >/dev/null
bench="$build/bench/pgz/pgz_bench"
loop="$build/bench/zlib_loop/zlib_loop"

source "$root/bench/bench_lib.sh"
bench_inputs "$data/pgz-text" "$data/pgz-binary"

tools=(deflate zlib pgz1 pigz1 pgz2 pigz2)
# command_for TOOL: the command line of one measurement at the `level` on the
# `src` being measured; its output goes to $work/TOOL.gz, removed before.
command_for() {
    local tool=$1 gz=$work/$1.gz
    case $tool in
        deflate) echo "$bench zlib $level $src $gz" ;;
        zlib) echo "$loop -c $level $src $gz" ;;
        pgz1) echo "$bench pgz $level 1 $src $gz" ;;
        pgz2) echo "$bench pgz $level 2 $src $gz" ;;
        pigz1) echo "sh -c 'pigz -p 1 -$level -c $src > $gz'" ;;
        pigz2) echo "sh -c 'pigz -p 2 -$level -c $src > $gz'" ;;
    esac
}

before_run() { rm -f "$work/$1.gz"; }

work="$data/pgz-work"
rows=()
for name in text binary; do
    src="$data/pgz-$name"
    for level in "${levels[@]}"; do
        rm -rf "$work"
        mkdir -p "$work"
        declare -A samples=()
        bench_rounds "${tools[@]}"
        base_secs=$(bench_median deflate 1)
        base_cpu=$(bench_median deflate 3)
        base_size=$(stat -c %s "$work/deflate.gz")
        for tool in "${tools[@]}"; do
            gzip -t "$work/$tool.gz"
            gzip -dc "$work/$tool.gz" | cmp -s - "$src" || {
                echo "bench/pgz/run.sh: $tool gave different bytes for $name" >&2
                exit 1
            }
            secs=$(bench_median "$tool" 1)
            kb=$(bench_median "$tool" 2)
            cpu=$(bench_median "$tool" 3)
            size=$(stat -c %s "$work/$tool.gz")
            rows+=("$(awk -v f="$name" -v l="$level" -v t="$tool" -v s="$secs" -v b="$base_secs" \
                -v c="$cpu" -v cb="$base_cpu" -v k="$kb" -v z="$size" -v zb="$base_size" 'BEGIN {
                printf "%-7s %5s %-8s %8.3f %8.3fx %7.2f %8.3fx %8.1f %11d %+8.2f%%\n",
                       f, l, t, s, s / b, c, (cb > 0 ? c / cb : 0), k / 1024, z,
                       (z / zb - 1) * 100 }')")
        done
        unset samples
    done
done
rm -rf "$work"

echo
echo "parallel gzip writer: ${mib} MiB inputs, median of $runs runs, $(nproc) CPUs," \
    "load average $(bench_load)"
printf '%-7s %5s %-8s %8s %9s %7s %9s %8s %11s %9s\n' file level tool "wall s" "vs defl" "cpu s" \
    "vs defl" "peak MB" "gz bytes" "size"
printf '%s\n' "${rows[@]}"
