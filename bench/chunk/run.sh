#!/usr/bin/env bash
# Speed of the chunk decoder's parts (bench/chunk/chunk_bench) on a 64 MiB
# text-like and a 64 MiB binary-like input of bench/run.sh, compressed by
# gzip -6: zlib's inflate, the own decoder in byte mode and in placeholder
# mode, resolving markers, the block finder (per MiB searched) and the
# chunked driver on one and two threads with the cost of each of its phases
# per chunk, which are the figures of a model of many threads. Each figure is the
# median of RUNS runs in one process, wall time with CPU time beside it; the
# machine's load is printed before and after.
#
# Usage: bench/chunk/run.sh [RUNS] [CHUNK_MIB]   (defaults 5 and 4)
# Environment: BENCH_BUILD, BENCH_DATA as for bench/run.sh; BENCH_MIB
# (default 64).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
runs=${1:-5}
chunk_mib=${2:-4}
build=${BENCH_BUILD:-$root/build/bench-release}
data=${BENCH_DATA:-$build/data}
mib=${BENCH_MIB:-64}

source "$root/bench/bench_lib.sh"
bench_need gzip

cd "$root"
cmake --preset release -B "$build" -DBUILD_SHARED_LIBS=OFF >/dev/null
cmake --build "$build" -j2 --target chunk_bench >/dev/null

bench_inputs "$data/text-$mib" "$data/binary-$mib"

echo "load average before: $(bench_load) ($(nproc) cores)"
for name in text binary; do
    gz="$data/$name-$mib.gz"
    [ -s "$gz" ] && [ "$gz" -nt "$data/$name-$mib" ] || gzip -6 -c "$data/$name-$mib" >"$gz"
    "$build/bench/chunk/chunk_bench" "$gz" "$runs" "$chunk_mib"
    echo
done
echo "load average after: $(bench_load)"
