#!/usr/bin/env bash
# The parallel gzip writer's compressor tables and framings on 2 threads
# against the fastest peers, side by side in one run: igzip -1 (one thread),
# pigz -p 2 at levels 1, 6 and 9, and bgzip -@ 2 (its default level), on a
# text, a binary and a FASTQ-like input of BENCH_MIB MiB each and a mixed
# one of four times that. Every measurement runs RUNS times (after one
# warm-up round), the tools taking turns; the table shows median wall and CPU
# time (user + system, all threads), wall time and size against the level's
# reference (igzip at level 1, pigz above), and the load average before and
# after each group. Then the zlib table against pigz again with two busy
# processes (`yes`) beside them. Every output is checked with gzip -t and
# against its input; BGZF outputs with bgzip -t and htsfile too.
#
# Usage: bench/pgz/compressors.sh [RUNS]     (default 5)
# Environment:
#   BENCH_BUILD  build folder of the Release build (default build/bench-release)
#   BENCH_DATA   folder for the data and outputs (default BENCH_BUILD/data)
#   BENCH_MIB    size of each input file in MiB (default 64)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
runs=${1:-5}
build=${BENCH_BUILD:-$root/build/bench-release}
data=${BENCH_DATA:-$build/data}
mib=${BENCH_MIB:-64}

source "$root/bench/bench_lib.sh"
bench_need igzip pigz bgzip htsfile gzip python3

cd "$root"
if [ ! -x "$build/bench/pgz/pgz_bench" ]; then
    cmake --preset release -B "$build" >/dev/null
    cmake --build "$build" -j2 --target pgz_bench >/dev/null
fi
bench="$build/bench/pgz/pgz_bench"

bench_inputs "$data/pgz-text" "$data/pgz-binary"
# FASTQ-like: 150-base reads with Illumina-style names and qualities, the
# same bytes on every machine.
if [ "$(stat -c %s "$data/pgz-fastq" 2>/dev/null || echo 0)" != "$((mib << 20))" ]; then
    python3 - "$data/pgz-fastq" "$((mib << 20))" <<'PY'
import random, sys
random.seed(5)
target = int(sys.argv[2])
out = bytearray()
n = 0
while len(out) < target:
    n += 1
    seq = ''.join(random.choices('ACGT', weights=[30, 20, 20, 30], k=150))
    q = ''.join(random.choices('F:,#', weights=[80, 12, 6, 2], k=150))
    out += (f'@SIM:1:FCX:{1 + n % 4}:{n // 7 + 1101}:{n * 37 % 30000}:{n * 91 % 40000}'
            f' 1:N:0:ACGTAC\n{seq}\n+\n{q}\n').encode()
open(sys.argv[1], 'wb').write(out[:target])
PY
fi
bench_mixed "$data/pgz-mixed" $((4 * mib)) "$data/pgz-text" "$data/pgz-binary" \
    "$data/pgz-fastq" "$data/pgz-text"

# The tools of each level, the reference first.
tools_1=(igzip1 pigz2 zlib isal libdeflate-indep)
tools_6=(pigz2 bgzip2 zlib zlib-bgzf libdeflate-indep libdeflate-bgzf)
tools_9=(pigz2 zlib libdeflate-indep)
# command_for TOOL: the command line of one measurement at the `level` on the
# `src` that measure() runs; its output goes to $work/TOOL.gz, removed before.
command_for() {
    local tool=$1 gz=$work/$1.gz
    case $tool in
        igzip1) echo "sh -c 'igzip -$level -c $src > $gz'" ;;
        pigz2) echo "sh -c 'pigz -p 2 -$level -c $src > $gz'" ;;
        bgzip2) echo "sh -c 'bgzip -@ 2 -c $src > $gz'" ;;
        zlib) echo "$bench pgz $level 2 $src $gz zlib one" ;;
        zlib-bgzf) echo "$bench pgz $level 2 $src $gz zlib bgzf" ;;
        isal) echo "$bench pgz $level 2 $src $gz isal one" ;;
        libdeflate-indep) echo "$bench pgz $level 2 $src $gz libdeflate indep" ;;
        libdeflate-bgzf) echo "$bench pgz $level 2 $src $gz libdeflate bgzf" ;;
    esac
}

before_run() { rm -f "$work/$1.gz"; }

work="$data/pgz-tables-work"
rows=()
# measure SETTING NAME LEVEL TOOL...: one group, the first tool the reference.
measure() {
    local setting=$1 name=$2 level=$3
    shift 3
    local tools=("$@") src="$data/pgz-$name" load_before round tool
    rm -rf "$work"
    mkdir -p "$work"
    load_before=$(bench_load | cut -d' ' -f1)
    declare -A samples=()
    bench_rounds "${tools[@]}"
    local load="$load_before-$(bench_load | cut -d' ' -f1)"
    local ref=${tools[0]}
    local ref_secs ref_size
    ref_secs=$(bench_median "$ref" 1)
    ref_size=$(stat -c %s "$work/$ref.gz")
    for tool in "${tools[@]}"; do
        gzip -t "$work/$tool.gz"
        gzip -dc "$work/$tool.gz" | cmp -s - "$src" || {
            echo "$0: $tool gave different bytes for $name" >&2
            exit 1
        }
        case $tool in *bgzf | bgzip2)
            bgzip -t "$work/$tool.gz"
            htsfile "$work/$tool.gz" | grep -q BGZF-compressed || {
                echo "$0: htsfile does not see BGZF in $tool's output" >&2
                exit 1
            } ;;
        esac
        local secs cpu size
        secs=$(bench_median "$tool" 1)
        cpu=$(bench_median "$tool" 3)
        size=$(stat -c %s "$work/$tool.gz")
        rows+=("$(awk -v m="$setting" -v f="$name" -v l="$level" -v t="$tool" -v s="$secs" \
            -v c="$cpu" -v z="$size" -v rs="$ref_secs" -v rz="$ref_size" -v ld="$load" 'BEGIN {
            printf "%-6s %-6s %5s %-17s %7.3f %7.2f %11d %7.3fx %7.4fx %s\n",
                   m, f, l, t, s, c, z, s / rs, z / rz, ld }')")
    done
    unset samples
}

for name in text binary fastq mixed; do
    measure quiet "$name" 1 "${tools_1[@]}"
    measure quiet "$name" 6 "${tools_6[@]}"
    measure quiet "$name" 9 "${tools_9[@]}"
done

# Two busy processes beside the writer and pigz, stopped on every path.
busy=()
stop_busy() {
    local pid
    for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
    busy=()
}
trap stop_busy EXIT
yes >/dev/null &
busy+=($!)
yes >/dev/null &
busy+=($!)
for name in text binary fastq; do
    for level in 1 6 9; do
        measure loaded "$name" "$level" pigz2 zlib
    done
done
stop_busy
rm -rf "$work"

echo
echo "parallel gzip writer's tables on 2 threads: ${mib} MiB inputs (mixed $((4 * mib)) MiB)," \
    "median of $runs runs, $(nproc) CPUs, load average at the end $(bench_load)"
printf '%-6s %-6s %5s %-17s %7s %7s %11s %8s %8s %s\n' machine file level tool "wall s" "cpu s" \
    "gz bytes" "wall/ref" "size/ref" "load before-after"
printf '%s\n' "${rows[@]}"
