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
# Usage: bench/run.sh [RUNS]         (default 5)
# Environment:
#   BENCH_BUILD  build folder of the Release build (default build/bench-release)
#   BENCH_DATA   folder for the data and outputs (default BENCH_BUILD/data)
#   BENCH_MIB    size of each input file in MiB (default 40)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-5}
build=${BENCH_BUILD:-$root/build/bench-release}
data=${BENCH_DATA:-$build/data}
mib=${BENCH_MIB:-40}

need=()
command -v pigz >/dev/null || need+=(pigz)
command -v gzip >/dev/null || need+=(gzip)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
    echo "bench/run.sh: installing ${need[*]}"
    apt-get update -qq && apt-get install -y -qq "${need[@]}"
fi

cd "$root"
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" -j2 --target wendle zlib_loop >/dev/null
wendle="$build/cli/wendle"
loop="$build/bench/zlib_loop/zlib_loop"

# Inputs: text from the machine's documentation, headers and licences;
# binary from its shared libraries. Sorted, so that a machine gives the same
# bytes on every run.
mkdir -p "$data"
bytes=$((mib * 1024 * 1024))
# fill FILE < list of files: the listed files joined, repeated while the
# machine has less than asked for, cut at the size.
fill() {
    local file=$1 list
    list=$(cat)
    if [ ! -s "$file" ] || [ "$(stat -c %s "$file")" != "$bytes" ]; then
        for _ in 1 2 3 4 5 6 7 8; do
            echo "$list" | xargs -r -d '\n' cat 2>/dev/null || true
        done | head -c "$bytes" >"$file" || true
    fi
}
find /usr/share/doc /usr/share/common-licenses /usr/include -type f -size +1k \
    -not -name '*.gz' -not -name '*.bz2' -not -name '*.xz' 2>/dev/null | LC_ALL=C sort |
    fill "$data/text"
find /usr/lib/x86_64-linux-gnu /usr/lib/gcc /usr/bin -type f -size +1k \
    \( -name '*.so*' -o -path '/usr/bin/*' \) 2>/dev/null | LC_ALL=C sort | fill "$data/binary"
for f in text binary; do
    [ "$(stat -c %s "$data/$f")" = "$bytes" ] || {
        echo "bench/run.sh: could not gather $mib MiB for $f" >&2
        exit 1
    }
done

# timed COMMAND...: runs COMMAND once; prints "wall_seconds peak_kb cpu_seconds"
# (cpu: user + system).
timed() {
    local out="$data/time.txt" start end
    start=$(date +%s%N)
    /usr/bin/time -v -o "$out" "$@" >/dev/null 2>"$data/stderr.txt" || {
        echo "bench/run.sh: failed: $*" >&2
        cat "$data/stderr.txt" >&2
        exit 1
    }
    end=$(date +%s%N)
    awk -v a="$start" -v b="$end" -F': ' '
        /User time \(seconds\)/ { cpu += $2 }
        /System time \(seconds\)/ { cpu += $2 }
        /Maximum resident set size/ { kb = $2 }
        END { printf "%.4f %d %.2f\n", (b - a) / 1e9, kb, cpu }' "$out"
}
median() { sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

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
declare -A secs kb cpu size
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
done
rm -rf "$work"

echo
echo "wendle vs gzip, pigz -p 1 and the bare zlib loop: level 6, ${mib} MiB inputs," \
    "median of $runs runs"
printf '%-7s %-8s %-7s %8s %7s %8s %7s %8s %8s %11s\n' file op tool "wall s" "MB/s" "vs zlib" \
    "cpu s" "vs zlib" "peak MB" "gz bytes"
for name in text binary; do
    for op in compress extract; do
        for tool in "${tools[@]}"; do
            awk -v f="$name" -v o="$op" -v t="$tool" -v s="${secs[$name,$op,$tool]}" \
                -v b="${secs[$name,$op,zlib]}" -v c="${cpu[$name,$op,$tool]}" \
                -v cb="${cpu[$name,$op,zlib]}" -v k="${kb[$name,$op,$tool]}" \
                -v z="${size[$name,$tool]}" -v n="$bytes" 'BEGIN {
                    printf "%-7s %-8s %-7s %8.3f %7.1f %7.3fx %7.2f %7.3fx %8.1f %11d\n",
                           f, o, t, s, (s > 0 ? n / s / 1e6 : 0), (b > 0 ? s / b : 0),
                           c, (cb > 0 ? c / cb : 0), k / 1024, z }'
        done
    done
done
