#!/usr/bin/env bash
# Compares wendle with gzip, pigz -p 1 and the bare zlib loop (bench/zlib_loop)
# at the default level (6), compressing and extracting a text file and a
# binary file of 40 MiB each, taken from the machine (no downloads). Each
# measurement runs RUNS times; the table shows the median wall time, the
# throughput over the uncompressed size, the median CPU time (user + system),
# each time's ratio to the bare zlib loop, the median peak resident memory
# (/usr/bin/time -v) and the compressed size. Every output is checked
# against its original.
#
# Wall and CPU times swing by a fifth from run to run on a shared machine;
# counted work does not. So the table also gives the instructions each tool
# executes on a slice of each file (valgrind's cachegrind, no cache
# simulation) and their ratio to the bare loop's: the figure to compare
# across runs. The time wendle spends waiting in fsync (its output made
# durable before it replaces the target) is a wait on the disk, not work:
# it is measured apart (strace -T, median of RUNS runs) and shown below the
# table, beside wendle's median wall time.
#
# Usage: bench/run.sh [RUNS]         (default 5)
# Environment:
#   BENCH_BUILD  build folder of the Release build (default build/bench-release)
#   BENCH_DATA   folder for the data and outputs (default BENCH_BUILD/data);
#                the fsync cost is that of the disk under it
#   BENCH_MIB    size of each input file in MiB (default 40)
#   BENCH_SLICE_MIB  size of the slice counted under cachegrind (default 8,
#                at most BENCH_MIB)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-5}
build=${BENCH_BUILD:-$root/build/bench-release}
data=${BENCH_DATA:-$build/data}
mib=${BENCH_MIB:-40}
slice_mib=${BENCH_SLICE_MIB:-8}
[ "$slice_mib" -le "$mib" ] || slice_mib=$mib

cd "$root"
bash scripts/setup.sh bench >/dev/null
cmake --preset release -B "$build" -DBUILD_SHARED_LIBS=OFF >/dev/null
cmake --build "$build" -j2 --target wendle zlib_loop >/dev/null
wendle="$build/cli/wendle"
loop="$build/bench/zlib_loop/zlib_loop"

source "$root/bench/bench_lib.sh"
bench_inputs "$data/text" "$data/binary"
bytes=$((mib * 1024 * 1024))

# Each tool's commands; $name is the input, $work holds the tool's files.
command_for() {
    local tool=$1 op=$2 src="$work/$1/$name" gz="$work/$1/$name.gz" out="$work/$1/out"
    case $tool,$op in
        wendle,compress) echo "$wendle $src" ;;
        wendle,extract) echo "$wendle -x -d $out $gz" ;;
        gzip,compress) echo "sh -c 'gzip -6 -c $src > $gz'" ;;
        gzip,extract) echo "sh -c 'gzip -dc $gz > $out/$name'" ;;
        pigz,compress) echo "sh -c 'pigz -p 1 -6 -c $src > $gz'" ;;
        pigz,extract) echo "sh -c 'pigz -p 1 -dc $gz > $out/$name'" ;;
        zlib,compress) echo "$loop -c -1 $src $gz" ;;
        zlib,extract) echo "$loop -x $gz $out/$name" ;;
    esac
}

# The runs of the tools take turns, so that a passing load on the machine
# falls on all of them alike; one unmeasured round warms the caches.
tools=(zlib wendle gzip pigz)
work="$data/work"
declare -A secs kb cpu size instr fsync

# instructions TOOL OP: the instructions TOOL executes on $slice/$name,
# compressing it or extracting its own compressed output (cachegrind's
# "I refs").
instructions() {
    local tool=$1 op=$2 src="$slice/$name" gz="$slice/$name.$1.gz" out="$slice/out-$1"
    local stdout=/dev/null
    local -a cmd
    mkdir -p "$out"
    case $tool,$op in
        wendle,compress) cmd=("$wendle" "$src") ;;
        wendle,extract) cmd=("$wendle" -x -d "$out" "$src.gz") ;;
        gzip,compress) cmd=(gzip -6 -c "$src") stdout=$gz ;;
        gzip,extract) cmd=(gzip -dc "$gz") stdout=$out/$name ;;
        pigz,compress) cmd=(pigz -p 1 -6 -c "$src") stdout=$gz ;;
        pigz,extract) cmd=(pigz -p 1 -dc "$gz") stdout=$out/$name ;;
        zlib,compress) cmd=("$loop" -c -1 "$src" "$gz") ;;
        zlib,extract) cmd=("$loop" -x "$gz" "$out/$name") ;;
    esac
    valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null "${cmd[@]}" \
        >"$stdout" 2>"$data/cachegrind.txt" || {
        echo "bench/run.sh: failed under cachegrind: ${cmd[*]}" >&2
        cat "$data/cachegrind.txt" >&2
        exit 1
    }
    if [ "$op" = extract ]; then
        cmp -s "$out/$name" "$src" || {
            echo "bench/run.sh: $tool extracted different bytes from the slice of $name" >&2
            exit 1
        }
    fi
    awk '/I +refs:/ { gsub(",", "", $NF); n = $NF } END { print n }' "$data/cachegrind.txt"
}

# fsync_seconds OP: the seconds one wendle run on $work/wendle/$name spends
# in fsync (wall clock, as strace -T measures each call).
fsync_seconds() {
    local trace="$data/fsync.txt"
    if [ "$1" = compress ]; then
        rm -f "$work/wendle/$name.gz"
        strace -f -T -qq -o "$trace" -e trace=fsync "$wendle" "$work/wendle/$name" >/dev/null
    else
        rm -f "$work/wendle/out/$name"
        strace -f -T -qq -o "$trace" -e trace=fsync "$wendle" -x -d "$work/wendle/out" \
            "$work/wendle/$name.gz" >/dev/null
    fi
    awk -F'[<>]' '/fsync/ { s += $(NF - 1) } END { printf "%.4f\n", s }' "$trace"
}

for name in text binary; do
    rm -rf "$work"
    for tool in "${tools[@]}"; do
        mkdir -p "$work/$tool/out"
        cp "$data/$name" "$work/$tool/$name"
    done
    for op in compress extract; do
        declare -A samples=()
        for ((round = 0; round <= runs; round++)); do
            # Each round starts with another tool, so none always runs first.
            order=("${tools[@]:round % ${#tools[@]}}" "${tools[@]:0:round % ${#tools[@]}}")
            for tool in "${order[@]}"; do
                # Every run writes a new file, as a user's would; replacing
                # the last run's output would time the freeing of its pages.
                if [ "$op" = compress ]; then
                    rm -f "$work/$tool/$name.gz"
                else
                    rm -f "$work/$tool/out/$name"
                fi
                result=$(eval "timed $(command_for "$tool" "$op")")
                [ "$round" = 0 ] && continue
                samples[$tool]+="$result"$'\n'
            done
        done
        for tool in "${tools[@]}"; do
            secs[$name,$op,$tool]=$(printf '%s' "${samples[$tool]}" | awk '{print $1}' | median)
            kb[$name,$op,$tool]=$(printf '%s' "${samples[$tool]}" | awk '{print $2}' | median)
            cpu[$name,$op,$tool]=$(printf '%s' "${samples[$tool]}" | awk '{print $3}' | median)
            if [ "$op" = compress ]; then
                gzip -t "$work/$tool/$name.gz"
                size[$name,$tool]=$(stat -c %s "$work/$tool/$name.gz")
            else
                cmp -s "$work/$tool/out/$name" "$data/$name" || {
                    echo "bench/run.sh: $tool extracted different bytes for $name" >&2
                    exit 1
                }
            fi
        done
        unset samples
    done

    # Counted work on a slice: each tool compresses the slice and extracts
    # its own output once under cachegrind.
    slice="$work/slice"
    mkdir -p "$slice"
    head -c $((slice_mib * 1024 * 1024)) "$data/$name" >"$slice/$name"
    for tool in "${tools[@]}"; do
        for op in compress extract; do
            instr[$name,$op,$tool]=$(instructions "$tool" "$op")
        done
    done

    # wendle's time in fsync, on the full file.
    for op in compress extract; do
        fsync_samples=""
        for ((round = 1; round <= runs; round++)); do
            fsync_samples+="$(fsync_seconds "$op")"$'\n'
        done
        fsync[$name,$op]=$(printf '%s' "$fsync_samples" | median)
    done
done
rm -rf "$work"

echo
echo "wendle vs gzip, pigz -p 1 and the bare zlib loop: level 6, ${mib} MiB inputs," \
    "median of $runs runs"
printf '%-7s %-8s %-7s %8s %7s %8s %7s %8s %8s %11s %9s %8s\n' file op tool "wall s" "MB/s" \
    "vs zlib" "cpu s" "vs zlib" "peak MB" "gz bytes" "instr M" "vs zlib"
for name in text binary; do
    for op in compress extract; do
        for tool in "${tools[@]}"; do
            awk -v f="$name" -v o="$op" -v t="$tool" -v s="${secs[$name,$op,$tool]}" \
                -v b="${secs[$name,$op,zlib]}" -v c="${cpu[$name,$op,$tool]}" \
                -v cb="${cpu[$name,$op,zlib]}" -v k="${kb[$name,$op,$tool]}" \
                -v z="${size[$name,$tool]}" -v n="$bytes" -v i="${instr[$name,$op,$tool]}" \
                -v ib="${instr[$name,$op,zlib]}" 'BEGIN {
                    printf "%-7s %-8s %-7s %8.3f %7.1f %7.3fx %7.2f %7.3fx %8.1f %11d %9.1f %7.3fx\n",
                           f, o, t, s, (s > 0 ? n / s / 1e6 : 0), (b > 0 ? s / b : 0),
                           c, (cb > 0 ? c / cb : 0), k / 1024, z, i / 1e6, (ib > 0 ? i / ib : 0) }'
        done
    done
done
echo "(instructions counted on the first ${slice_mib} MiB of each file)"

echo
echo "wendle's wait for fsync (median of $runs runs; data under $data," \
    "$(df -T "$data" | awk 'NR == 2 { print $2 }'))"
printf '%-7s %-8s %9s %9s %8s\n' file op "fsync ms" "wall ms" "share"
for name in text binary; do
    for op in compress extract; do
        awk -v f="$name" -v o="$op" -v y="${fsync[$name,$op]}" -v s="${secs[$name,$op,wendle]}" \
            'BEGIN { printf "%-7s %-8s %9.1f %9.1f %7.1f%%\n", f, o, y * 1000, s * 1000,
                     (s > 0 ? 100 * y / s : 0) }'
    done
done
