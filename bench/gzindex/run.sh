#!/usr/bin/env bash
# The seekable gzip reader (ek_stream_gzindex) side by side with indexed_gzip
# (python3-indexed-gzip, Debian's python) and gztool, on one gzip file made
# by gzip -6 from the benchmark corpus (bench_lib.sh: the text and binary
# inputs, BENCH_MIB MiB each, joined):
#   - reading the whole file while building the index (1 MiB spacing) against
#     the deflate stream's plain read: median of RUNS runs, wall and CPU time,
#     peak resident memory;
#   - index size at 1 MiB and 4 MiB spacing (gztool without line numbers,
#     -z, and with them, its default), and the time and peak memory of
#     building the 1 MiB index;
#   - 200 reads of 4 KiB at random offsets with the complete 1 MiB index:
#     median and mean time per read (seek and read). Ours and indexed_gzip's
#     are timed inside one process; gztool has no library, so each of its
#     reads is one run of the program (load the index, extract), timed from
#     outside. The CRC-32 of all the bytes read must agree.
# The machine's load average is printed with the table.
#
# Usage: bench/gzindex/run.sh [RUNS]   (default 3)
# Environment:
#   BENCH_BUILD  build folder of the Release build (default build/bench-release)
#   BENCH_DATA   folder for the data and outputs (default BENCH_BUILD/data)
#   BENCH_MIB    size of each corpus input in MiB (default 160: 320 MiB of data)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
runs=${1:-3}
build=${BENCH_BUILD:-$root/build/bench-release}
data=${BENCH_DATA:-$build/data}
mib=${BENCH_MIB:-160}
py=/usr/bin/python3

bash "$root/scripts/setup.sh" bench >/dev/null
cd "$root"
cmake --preset release -B "$build" -DBUILD_SHARED_LIBS=OFF >/dev/null
cmake --build "$build" -j2 --target gzindex_bench >/dev/null
bench="$build/bench/gzindex/gzindex_bench"

source "$root/bench/bench_lib.sh"
bench_inputs "$data/gzindex-text" "$data/gzindex-binary"
work="$data/gzindex-work"
mkdir -p "$work"
gz="$work/data.gz"
plain_size=$((2 * mib * 1024 * 1024))
if [ ! -s "$gz" ] || [ "$(gzip -dc "$gz" | wc -c)" != "$plain_size" ]; then
    cat "$data/gzindex-text" "$data/gzindex-binary" | gzip -6 >"$gz"
fi
gz_size=$(stat -c %s "$gz")

# 200 offsets, the same for every tool.
$py -c "
import random
random.seed(20261213)
print('\n'.join(str(random.randrange($plain_size - 4096)) for _ in range(200)))" >"$work/offsets"

# Sequential reads, the two readers taking turns.
declare -A seq=()
for ((round = 0; round < runs; round++)); do
    seq[index]+="$(timed "$bench" seq-index "$gz" 1048576)"$'\n'
    seq[plain]+="$(timed "$bench" seq-plain "$gz")"$'\n'
done
col() { awk -v c="$1" '{print $c}' | median; }

# Index sizes and build cost.
for s in 1 4; do
    rm -f "$work/ours-$s.idx" "$work/ig-$s.idx" "$work/gzt-$s.gzi" "$work/gztx-$s.gzi"
    build_ours[$s]=$(timed "$bench" export "$gz" $((s * 1048576)) "$work/ours-$s.idx" 0)
    build_ig[$s]=$(timed $py -c "
import indexed_gzip as ig, sys
f = ig.IndexedGzipFile(sys.argv[1], spacing=int(sys.argv[2]))
f.build_full_index()
f.export_index(sys.argv[3])" "$gz" $((s * 1048576)) "$work/ig-$s.idx")
    build_gzt[$s]=$(timed gztool -z -s $s -I "$work/gzt-$s.gzi" -i "$gz")
    timed gztool -x -s $s -I "$work/gztx-$s.gzi" -i "$gz" >/dev/null
done
size() { stat -c %s "$1"; }

# Random reads.
ours_random=$("$bench" random "$gz" "$work/ours-1.idx" "$work/offsets")
ig_random=$($py -c "
import indexed_gzip as ig, sys, time, zlib
f = ig.IndexedGzipFile(sys.argv[1], index_file=sys.argv[2], spacing=1048576)
offs = [int(l) for l in open(sys.argv[3])]
t = []
crc = 0
for o in offs:
    a = time.perf_counter()
    f.seek(o)
    b = f.read(4096)
    t.append((time.perf_counter() - a) * 1e6)
    crc = zlib.crc32(b, crc)
m = sorted(t)[len(t) // 2]
print('%.1f %.1f %08x' % (m, sum(t) / len(t), crc))" "$gz" "$work/ig-1.idx" "$work/offsets")
rm -f "$work/gzt-reads"
gzt_times=()
while read -r o; do
    start=$(date +%s%N)
    gztool -W -v 0 -I "$work/gzt-1.gzi" -b "$o" -r 4096 "$gz" >>"$work/gzt-reads" 2>/dev/null
    end=$(date +%s%N)
    gzt_times+=("$(((end - start) / 1000))")
done <"$work/offsets"
gzt_median=$(printf '%s\n' "${gzt_times[@]}" | median)
gzt_mean=$(printf '%s\n' "${gzt_times[@]}" | awk '{s += $1} END {printf "%.1f", s / NR}')
gzt_crc=$($py -c "import zlib, sys; print('%08x' % zlib.crc32(open(sys.argv[1], 'rb').read()))" "$work/gzt-reads")

echo "gzip file: $((gz_size / 1048576)) MiB compressed, $((plain_size / 1048576)) MiB of data (gzip -6)"
echo "load average before / after: $(cut -d' ' -f1-3 /proc/loadavg)  ($(nproc) cores)"
echo
echo "Sequential read (median of $runs)        wall s   cpu s   peak KiB   vs deflate stream"
pw=$(printf '%s' "${seq[plain]}" | col 1)
for t in index plain; do
    w=$(printf '%s' "${seq[$t]}" | col 1)
    c=$(printf '%s' "${seq[$t]}" | col 3)
    k=$(printf '%s' "${seq[$t]}" | col 2)
    name=$([ $t = index ] && echo "gzindex, building 1 MiB index" || echo "deflate stream, plain")
    printf '%-38s %7.3f %7.2f %10d   %.3fx\n' "$name" "$w" "$c" "$k" "$(echo "$w / $pw" | bc -l)"
done
echo
echo "Index                                    1 MiB bytes   4 MiB bytes   build 1 MiB: wall s, peak KiB"
printf '%-38s %13d %13d   %s, %s\n' "gzindex (ours)" "$(size "$work/ours-1.idx")" \
    "$(size "$work/ours-4.idx")" "$(echo "${build_ours[1]}" | cut -d' ' -f1)" "$(echo "${build_ours[1]}" | cut -d' ' -f2)"
printf '%-38s %13d %13d   %s, %s\n' "indexed_gzip 1.7.0" "$(size "$work/ig-1.idx")" \
    "$(size "$work/ig-4.idx")" "$(echo "${build_ig[1]}" | cut -d' ' -f1)" "$(echo "${build_ig[1]}" | cut -d' ' -f2)"
printf '%-38s %13d %13d   %s, %s\n' "gztool 1.5.1 -z" "$(size "$work/gzt-1.gzi")" \
    "$(size "$work/gzt-4.gzi")" "$(echo "${build_gzt[1]}" | cut -d' ' -f1)" "$(echo "${build_gzt[1]}" | cut -d' ' -f2)"
printf '%-38s %13d %13d\n' "gztool 1.5.1 (line numbers, default)" "$(size "$work/gztx-1.gzi")" \
    "$(size "$work/gztx-4.gzi")"
echo
echo "200 random 4 KiB reads, 1 MiB index     median us   mean us   crc of the bytes"
read -r m a c <<<"$ours_random"
printf '%-38s %11s %9s   %s\n' "gzindex (in process)" "$m" "$a" "$c"
read -r m a c <<<"$ig_random"
printf '%-38s %11s %9s   %s\n' "indexed_gzip (in process)" "$m" "$a" "$c"
printf '%-38s %11s %9s   %s\n' "gztool (a process per read)" "$gzt_median" "$gzt_mean" "$gzt_crc"
