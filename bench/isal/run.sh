#!/usr/bin/env bash
# Read speed of the ISA-L stream: extracting the gzip files of bench/run.sh
# (its 40 MiB text and binary inputs, compressed by gzip -6) through the
# ISA-L stream and through the deflate stream (both stacked on file streams
# as the tool stacks them, bench/isal/isal_read), the bare zlib loop
# (bench/zlib_loop), igzip -d, pigz -p 1 -d and gzip -d. Each measurement
# runs RUNS times, the tools taking turns; the table shows the median wall
# time, throughput over the uncompressed size, the median CPU time, and the
# wall time's ratio to the deflate stream's and to igzip's, the CPU time's
# ratio to the deflate stream's, and the instructions each tool executes on
# a slice of the file (valgrind's cachegrind, no cache simulation) with their
# ratio to the deflate stream's. Wall and CPU times swing with the load of a
# shared machine; counted instructions do not, so they are the figure to
# compare across runs. A last line gives the ISA-L stream against the deflate
# stream for each file, the aim being at most 0.5. Every output is checked
# against its original.
#
# Usage: bench/isal/run.sh [RUNS]    (default 5)
# Environment: BENCH_BUILD, BENCH_DATA, BENCH_MIB, BENCH_SLICE_MIB as for
# bench/run.sh.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
runs=${1:-5}
build=${BENCH_BUILD:-$root/build/bench-release}
data=${BENCH_DATA:-$build/data}
mib=${BENCH_MIB:-40}
slice_mib=${BENCH_SLICE_MIB:-8}
[ "$slice_mib" -le "$mib" ] || slice_mib=$mib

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

# instructions TOOL: the instructions TOOL executes extracting
# $work/slice.gz (cachegrind's "I refs"), its output checked.
instructions() {
    local gz="$work/slice.gz" out="$work/slice-out" stdout=/dev/null
    local -a cmd
    case $1 in
        isal) cmd=("$reader" isal "$gz" "$out") ;;
        deflate) cmd=("$reader" zlib "$gz" "$out") ;;
        zlib) cmd=("$loop" -x "$gz" "$out") ;;
        igzip) cmd=(igzip -d -c "$gz") stdout=$out ;;
        pigz) cmd=(pigz -p 1 -dc "$gz") stdout=$out ;;
        gzip) cmd=(gzip -dc "$gz") stdout=$out ;;
    esac
    rm -f "$out"
    valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null "${cmd[@]}" \
        >"$stdout" 2>"$data/cachegrind.txt" || {
        echo "bench/isal/run.sh: failed under cachegrind: ${cmd[*]}" >&2
        cat "$data/cachegrind.txt" >&2
        exit 1
    }
    cmp -s "$out" "$work/slice" || {
        echo "bench/isal/run.sh: $1 extracted different bytes from the slice of $name" >&2
        exit 1
    }
    awk '/I +refs:/ { gsub(",", "", $NF); n = $NF } END { print n }' "$data/cachegrind.txt"
}

tools=(isal deflate zlib igzip pigz gzip)
work="$data/isal-work"
declare -A secs cpu instr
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

    head -c $((slice_mib * 1024 * 1024)) "$data/$name" >"$work/slice"
    gzip -6 -c "$work/slice" >"$work/slice.gz"
    for tool in "${tools[@]}"; do
        instr[$name,$tool]=$(instructions "$tool")
    done
done
rm -rf "$work"

echo
echo "Extracting gzip -6 files of ${mib} MiB, median of $runs runs"
printf '%-7s %-8s %8s %7s %11s %9s %7s %11s %9s %11s\n' file tool "wall s" "MB/s" \
    "vs deflate" "vs igzip" "cpu s" "vs deflate" "instr M" "vs deflate"
for name in text binary; do
    for tool in "${tools[@]}"; do
        awk -v f="$name" -v t="$tool" -v s="${secs[$name,$tool]}" -v c="${cpu[$name,$tool]}" \
            -v d="${secs[$name,deflate]}" -v i="${secs[$name,igzip]}" -v n="$bytes" \
            -v cd="${cpu[$name,deflate]}" -v r="${instr[$name,$tool]}" \
            -v rd="${instr[$name,deflate]}" 'BEGIN {
                printf "%-7s %-8s %8.3f %7.1f %10.3fx %8.3fx %7.2f %10.3fx %9.1f %10.3fx\n",
                       f, t, s, (s > 0 ? n / s / 1e6 : 0), (d > 0 ? s / d : 0),
                       (i > 0 ? s / i : 0), c, (cd > 0 ? c / cd : 0), r / 1e6,
                       (rd > 0 ? r / rd : 0) }'
    done
done
echo "(instructions counted on the first ${slice_mib} MiB of each file)"
echo
for name in text binary; do
    awk -v f="$name" -v s="${secs[$name,isal]}" -v d="${secs[$name,deflate]}" \
        -v c="${cpu[$name,isal]}" -v cd="${cpu[$name,deflate]}" -v r="${instr[$name,isal]}" \
        -v rd="${instr[$name,deflate]}" 'BEGIN {
            printf "ISA-L / deflate, %s: wall %.3f, cpu %.3f, instructions %.3f (aim <= 0.5)\n",
                   f, (d > 0 ? s / d : 0), (cd > 0 ? c / cd : 0), (rd > 0 ? r / rd : 0) }'
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
