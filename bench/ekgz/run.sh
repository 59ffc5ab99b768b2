#!/usr/bin/env bash
# ekgz against the programs its users know, side by side in one run, on one
# mixed file (the text and binary inputs of bench/bench_lib.sh joined, 256
# MiB by default):
#   compress    ekgz -p2 -6           pigz -p2 -6
#   decompress  ekgz -d -p2 (with the index beside the file), igzip -d, pigz -d
#   one thread  ekgz -d (no index)    gzip -d
#   ranges      ekgz cat --offset --length 4096, 200 random offsets, through
#               its index; gztool -b -r 4096 through its own (1 MiB spans,
#               the spacing of ekgz's index)
# Each measurement runs RUNS times after one warm-up, the tools taking turns;
# the table shows the median wall time and CPU time (user + system, all
# threads), each against the row's reference, the median peak memory and the
# output size. Every output is checked against the input. The machine's load
# average is printed beside the table: on a shared machine the scheduler
# gives each session a fair share, so wall times there understate threads.
#
# Usage: bench/ekgz/run.sh [RUNS]      (default 5)
# Environment:
#   BENCH_BUILD  build folder with ekgz built (default build/release)
#   BENCH_DATA   folder for the data and outputs (default BENCH_BUILD/data)
#   BENCH_MIB    size of the mixed file in MiB, even (default 256)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
runs=${1:-5}
build=${BENCH_BUILD:-$root/build/release}
data=${BENCH_DATA:-$build/data}
total_mib=${BENCH_MIB:-256}
mib=$((total_mib / 2))
ranges=200
range_length=4096

source "$root/bench/bench_lib.sh"
bench_need pigz igzip gzip gztool
cd "$root"
cmake --build "$build" -j2 --target ekgz >/dev/null
ekgz=$build/ekgz/ekgz

bench_inputs "$data/ekgz-text" "$data/ekgz-binary"
work=$data/ekgz-work
rm -rf "$work"
mkdir -p "$work"
src=$work/mixed
bench_mixed "$src" $((2 * mib)) "$data/ekgz-text" "$data/ekgz-binary"
size=$(stat -c %s "$src")

# The reading inputs: ekgz's output with its index, and gztool's index of it.
"$ekgz" -6 -k -i -c "$src" >"$work/mixed.gz"
[ -f "$work/mixed.gz.ekidx" ] || { echo "$0: no index written" >&2; exit 1; }
gztool -s 1 -I "$work/mixed.gzi" -i "$work/mixed.gz" >/dev/null 2>&1 || true
[ -s "$work/mixed.gzi" ] || { echo "$0: gztool wrote no index" >&2; exit 1; }
"$ekgz" -c -d -k --no-progress "$work/mixed.gz" | cmp -s - "$src" || {
    echo "$0: ekgz's output does not read back" >&2
    exit 1
}

# The random offsets, the same for both tools.
awk -v n="$ranges" -v s="$size" -v l="$range_length" 'BEGIN {
    srand(7); for (i = 0; i < n; i++) printf "%d\n", int(rand() * (s - l)) }' >"$work/offsets"
cat >"$work/ranges-ekgz.sh" <<SCRIPT
while read -r o; do "$ekgz" cat --offset "\$o" --length $range_length "$work/mixed.gz"; done <"$work/offsets"
SCRIPT
cat >"$work/ranges-gztool.sh" <<SCRIPT
while read -r o; do gztool -I "$work/mixed.gzi" -b "\$o" -r $range_length "$work/mixed.gz" 2>/dev/null; done <"$work/offsets"
SCRIPT
expected_ranges() {
    # tail ends on a broken pipe once head has its bytes.
    while read -r o; do tail -c +$((o + 1)) "$src" | head -c "$range_length" || true; done \
        <"$work/offsets"
}

# command_for TOOL: the command line of one measurement; its output goes to
# $work/TOOL.out.
command_for() {
    local out=$work/$1.out
    case $1 in
        ekgz-c) echo "sh -c '$ekgz -p2 -6 -c $src > $out'" ;;
        pigz-c) echo "sh -c 'pigz -p2 -6 -c $src > $out'" ;;
        ekgz-d) echo "sh -c '$ekgz -d -p2 -c --no-progress $work/mixed.gz > $out'" ;;
        igzip-d) echo "sh -c 'igzip -d -c $work/mixed.gz > $out'" ;;
        pigz-d) echo "sh -c 'pigz -d -p2 -c $work/mixed.gz > $out'" ;;
        ekgz-d1) echo "sh -c 'cat $work/mixed.gz | $ekgz -d > $out'" ;;
        gzip-d) echo "sh -c 'cat $work/mixed.gz | gzip -d > $out'" ;;
        ekgz-cat) echo "sh -c 'sh $work/ranges-ekgz.sh > $out'" ;;
        gztool-b) echo "sh -c 'sh $work/ranges-gztool.sh > $out'" ;;
    esac
}

# check TOOL: its output is what it should be.
check() {
    local out=$work/$1.out
    case $1 in
        *-c) gzip -dc "$out" | cmp -s - "$src" ;;
        ekgz-cat | gztool-b) expected_ranges | cmp -s - "$out" ;;
        *) cmp -s "$out" "$src" ;;
    esac || {
        echo "$0: $1 gave wrong bytes" >&2
        exit 1
    }
}

groups=("compress:ekgz-c pigz-c" "decompress:ekgz-d igzip-d pigz-d" "one thread:ekgz-d1 gzip-d"
    "ranges:ekgz-cat gztool-b")
rows=()
for group in "${groups[@]}"; do
    label=${group%%:*}
    read -r -a tools <<<"${group#*:}"
    declare -A samples=()
    bench_rounds "${tools[@]}"
    reference=${tools[-1]}
    base_secs=$(bench_median "$reference" 1)
    base_cpu=$(bench_median "$reference" 3)
    for tool in "${tools[@]}"; do
        check "$tool"
        secs=$(bench_median "$tool" 1)
        kb=$(bench_median "$tool" 2)
        cpu=$(bench_median "$tool" 3)
        out_size=$(stat -c %s "$work/$tool.out")
        rows+=("$(awk -v g="$label" -v t="$tool" -v s="$secs" -v b="$base_secs" -v c="$cpu" \
            -v cb="$base_cpu" -v k="$kb" -v z="$out_size" -v r="$reference" 'BEGIN {
            printf "%-11s %-9s %8.3f %7.3fx %7.2f %7.3fx %8.1f %12d  vs %s\n",
                   g, t, s, s / b, c, (cb > 0 ? c / cb : 0), k / 1024, z, r }')")
    done
    unset samples
done
rm -f "$work"/*.out

echo
echo "ekgz: ${total_mib} MiB mixed file, median of $runs runs, $(nproc) CPUs," \
    "load average $(bench_load)"
printf '%-11s %-9s %8s %8s %7s %8s %8s %12s\n' task tool "wall s" "vs ref" "cpu s" "vs ref" \
    "peak MB" "out bytes"
printf '%s\n' "${rows[@]}"
