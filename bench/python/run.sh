#!/usr/bin/env bash
# The Python binding `import ek` against the gzip module and indexed_gzip,
# side by side in one run, on one mixed file (the text and binary inputs of
# bench/bench_lib.sh joined, 256 MiB by default) compressed by gzip -6:
#   read      ek.open(p, threads=2), ek.open(p, threads=1), gzip.open(p), indexed_gzip:
#             all in 1 MiB reads
#   random    1000 random 4 KiB reads (seek and read) with a saved index
#             (1 MiB spacing) in ek and in indexed_gzip
#   4 KiB     ek.open(p, threads=2) read in 4 KiB pieces, against the same
#             pieces read through the C stream (c_pieces): the Python layer's cost
#   write     ek.open(p, "wb", threads=2) and gzip.open(p, "wb"), 1 MiB writes
# Each case runs RUNS times after a warm-up, in a process of its own that
# measures only its work: the table gives the median wall time, its ratio to
# the row's reference, the CPU time (user + system, all threads), the system
# time and the minor page faults; then the issue's aims. Every case's bytes
# are checked against the others'.
#
# Usage: bench/python/run.sh [RUNS]      (default 3)
# Environment:
#   BENCH_BUILD  build folder (default build/release), the module built there
#   BENCH_DATA   folder for the data and outputs (default BENCH_BUILD/data)
#   BENCH_MIB    size of the mixed file in MiB, even (default 256)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
runs=${1:-3}
build=${BENCH_BUILD:-$root/build/release}
data=${BENCH_DATA:-$build/data}
total_mib=${BENCH_MIB:-256}
mib=$((total_mib / 2))

source "$root/bench/bench_lib.sh"
bench_need gzip
cd "$root"
[ -d "$build" ] || cmake --preset release -B "$build" >/dev/null
cmake --build "$build" -j2 --target ek_python python_c_pieces >/dev/null

bench_inputs "$data/ekgz-text" "$data/ekgz-binary"
work=$data/python-work
mkdir -p "$work"
bench_mixed "$work/mixed" $((2 * mib)) "$data/ekgz-text" "$data/ekgz-binary"
[ "$work/mixed.gz" -nt "$work/mixed" ] || gzip -6 -c "$work/mixed" >"$work/mixed.gz"

PYTHONPATH="$build/python" /usr/bin/python3 "$root/bench/python/bench.py" "$work" "$runs" \
    "$build/bench/python/python_c_pieces"
