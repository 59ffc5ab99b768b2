#!/usr/bin/env bash
# ek.dask against dask's own gzip reading and against one worker, side by
# side in one run, on 256 MiB of mixed text (the text input of
# bench/bench_lib.sh: documentation, headers and licences, joined) and its
# gzip -6, each case on a LocalCluster of its own (1 thread a worker):
#   count-ek-2w / -1w        ek.dask.read_text(p).count() on 2 workers / 1 worker
#   count-dask-gzip-2w       dask.bag.read_text(p, compression="gzip").count(), 2 workers
#   to_gzip-2w / -1w         ek.dask.to_gzip of the plain text's 64 MiB blocks
#                            (dask.bytes.read_bytes), level 6
# The text is read as Latin-1 (it holds bytes that are not UTF-8). The
# table gives the median wall time, the CPU and system time and the
# minor page faults of the client and the workers together, then the
# issue's aims and the model of 16 machines x 16 cores from the per-partition
# costs. The warm-up round checks the counts against zcat | wc -l and the
# written file against gzip -d.
#
# Usage: bench/python/dask.sh [RUNS]      (default 3)
# Environment:
#   BENCH_BUILD  build folder (default build/release), the module built there
#   BENCH_DATA   folder for the data and outputs (default BENCH_BUILD/data)
#   BENCH_MIB    size of the text in MiB, even (default 256)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
runs=${1:-3}
build=${BENCH_BUILD:-$root/build/release}
data=${BENCH_DATA:-$build/data}
total_mib=${BENCH_MIB:-256}
mib=$((total_mib / 2))

source "$root/bench/bench_lib.sh"
bench_need gzip
/usr/bin/python3 -c 'import dask.bag, distributed' 2>/dev/null || {
    echo "$0: needs python3-dask and python3-distributed (bash scripts/setup.sh test)" >&2
    exit 1
}
cd "$root"
[ -d "$build" ] || cmake --preset release -B "$build" >/dev/null
cmake --build "$build" -j2 --target ek_python >/dev/null

bench_inputs "$data/ekgz-text" "$data/ekgz-binary"
work=$data/dask-work
mkdir -p "$work"
bench_mixed "$work/text" "$total_mib" "$data/ekgz-text"
[ "$work/text.gz" -nt "$work/text" ] || gzip -6 -c "$work/text" >"$work/text.gz"

PYTHONPATH="$build/python" /usr/bin/python3 "$root/bench/python/dask_bench.py" "$work" "$runs"
