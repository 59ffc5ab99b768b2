# Shared by the benchmark scripts (source it): the input files, the peers'
# check, the timing with its rounds and medians, and the machine's load.
# The caller sets `data` (the folder for inputs and scratch files) and `mib`,
# and for bench_rounds `runs`.

# bench_inputs TEXT_FILE BINARY_FILE: makes the two inputs of `mib` MiB each,
# unless they exist at that size already. Text comes from the machine's
# documentation, headers and licences; binary from its shared libraries and
# programs. Sorted, so that a machine gives the same bytes on every run;
# repeated while the machine has less than asked for, cut at the size.
bench_inputs() {
    local text=$1 binary=$2 f
    mkdir -p "$data"
    find /usr/share/doc /usr/share/common-licenses /usr/include -type f -size +1k \
        -not -name '*.gz' -not -name '*.bz2' -not -name '*.xz' 2>/dev/null | LC_ALL=C sort |
        bench_fill "$text"
    find /usr/lib/x86_64-linux-gnu /usr/lib/gcc /usr/bin -type f -size +1k \
        \( -name '*.so*' -o -path '/usr/bin/*' \) 2>/dev/null | LC_ALL=C sort | bench_fill "$binary"
    for f in "$text" "$binary"; do
        [ "$(stat -c %s "$f")" = "$((mib * 1024 * 1024))" ] || {
            echo "$0: could not gather $mib MiB for $f" >&2
            exit 1
        }
    done
}

# bench_mixed FILE MIB INPUT...: makes FILE of MIB MiB, the INPUT files
# joined and repeated as often as needed and cut at that size, unless FILE
# has that size already.
bench_mixed() {
    local file=$1 bytes=$(($2 * 1024 * 1024)) input joined=0
    shift 2
    [ -s "$file" ] && [ "$(stat -c %s "$file")" = "$bytes" ] && return
    for input in "$@"; do joined=$((joined + $(stat -c %s "$input"))); done
    for _ in $(seq 1 $(((bytes + joined - 1) / joined))); do
        cat "$@"
    done | head -c "$bytes" >"$file" || true
}

# bench_fill FILE < list of files: the listed files joined into FILE.
bench_fill() {
    local file=$1 list bytes=$((mib * 1024 * 1024))
    list=$(cat)
    if [ ! -s "$file" ] || [ "$(stat -c %s "$file")" != "$bytes" ]; then
        for _ in 1 2 3 4 5 6 7 8; do
            echo "$list" | xargs -r -d '\n' cat 2>/dev/null || true
        done | head -c "$bytes" >"$file" || true
    fi
}

# timed COMMAND...: runs COMMAND once; prints "wall_seconds peak_kb cpu_seconds
# system_seconds minor_faults" (cpu: user + system). A failing command ends
# the script with its output.
timed() {
    local out="$data/time.txt" start end
    start=$(date +%s%N)
    /usr/bin/time -v -o "$out" "$@" >/dev/null 2>"$data/stderr.txt" || {
        echo "$0: failed: $*" >&2
        cat "$data/stderr.txt" >&2
        exit 1
    }
    end=$(date +%s%N)
    awk -v a="$start" -v b="$end" -F': ' '
        /User time \(seconds\)/ { cpu += $2 }
        /System time \(seconds\)/ { cpu += $2; sys = $2 }
        /Maximum resident set size/ { kb = $2 }
        /Minor \(reclaiming a frame\) page faults/ { faults = $2 }
        END { printf "%.4f %d %.2f %.2f %d\n", (b - a) / 1e9, kb, cpu, sys, faults }' "$out"
}

# median < numbers, one a line.
median() { sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

# bench_need PROGRAM...: ends the script when a peer program is missing.
bench_need() {
    local program
    for program in "$@"; do
        command -v "$program" >/dev/null || {
            echo "$0: $program is not installed (scripts/setup.sh bench)" >&2
            exit 1
        }
    done
}

# bench_rounds TOOL...: times every TOOL `runs` times, the tools taking turns
# (round r begins with the r-th tool) after a warm-up round that is not kept.
# A tool's command is the line `command_for TOOL` prints; a script that
# defines `before_run` has `before_run TOOL` run before each, untimed. Each
# run's "wall_seconds peak_kb cpu_seconds" (timed) is appended as a line to
# samples[TOOL]: the caller declares `declare -A samples=()` first.
bench_rounds() {
    local round tool result
    for ((round = 0; round <= runs; round++)); do
        local order=("${@:round % $# + 1}" "${@:1:round % $#}")
        for tool in "${order[@]}"; do
            if declare -F before_run >/dev/null; then
                before_run "$tool"
            fi
            result=$(eval "timed $(command_for "$tool")")
            [ "$round" = 0 ] && continue
            samples["$tool"]+="$result"$'\n'
        done
    done
}

# bench_median TOOL COLUMN: the median over samples[TOOL] of one column of
# timed's line (1 wall seconds, 2 peak KB, 3 CPU seconds, 4 system seconds,
# 5 minor page faults).
bench_median() { printf '%s' "${samples[$1]}" | awk -v c="$2" '{print $c}' | median; }

# bench_load: the load average over 1, 5 and 15 minutes.
bench_load() { cut -d' ' -f1-3 /proc/loadavg; }
