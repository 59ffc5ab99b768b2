#!/usr/bin/env python3
"""bench.py WORK RUNS C_PIECES: the Python binding against the gzip module
and indexed_gzip on WORK/mixed.gz (gzip -6 of WORK/mixed), side by side in
one run; see run.sh. Each case runs in a process of its own, RUNS times
after a warm-up, the cases taking turns; each process measures only the
work (wall time, user and system CPU time of all its threads, minor page
faults). The warm-up round, not kept, checks that the cases read the same
bytes. Prints the table of medians and the aims."""

import hashlib
import os
import random
import resource
import statistics
import subprocess
import sys
import time

MIB = 1 << 20
PIECE = 4096
RANDOM_READS = 1000


def offsets(size):
    rng = random.Random(7)
    return [rng.randrange(size - PIECE) for _ in range(RANDOM_READS)]


def measure(work):
    """Runs work(); prints wall, user, system, minor faults and work's result."""
    before = resource.getrusage(resource.RUSAGE_SELF)
    start = time.perf_counter()
    result = work()
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_SELF)
    print(wall, after.ru_utime - before.ru_utime, after.ru_stime - before.ru_stime,
          after.ru_minflt - before.ru_minflt, result)


CHECK = False  # set in the warm-up round: the runs that check the bytes are not timed


def read_all(f, piece):
    """Reads f to its end: the bytes' MD5 when checking, else their count."""
    if CHECK:
        digest = hashlib.md5()
        while chunk := f.read(piece):
            digest.update(chunk)
        return digest.hexdigest()
    total = 0
    while chunk := f.read(piece):
        total += len(chunk)
    return total


def random_reads(f, size):
    digest = hashlib.md5()
    times = []
    for at in offsets(size):
        start = time.perf_counter()
        f.seek(at)
        chunk = f.read(PIECE)
        times.append(time.perf_counter() - start)
        digest.update(chunk)
    return f"{digest.hexdigest()}:{statistics.median(times) * 1e6:.1f}"


def child(case, work, check):
    """One case, in this process."""
    global CHECK
    CHECK = check
    gz, src = f"{work}/mixed.gz", f"{work}/mixed"
    size = os.path.getsize(src)
    if case.startswith("write"):
        with open(src, "rb") as f:
            data = f.read()
    import gzip
    import ek
    import indexed_gzip

    def write(opener):
        out = f"{work}/out-{case}.gz"
        with opener(out) as f:
            for at in range(0, len(data), MIB):
                f.write(data[at : at + MIB])
        return os.path.getsize(out)

    cases = {
        "read ek threads=2": lambda: read_all(ek.open(gz, threads=2), MIB),
        "read ek threads=1": lambda: read_all(ek.open(gz, threads=1), MIB),
        "read gzip.open": lambda: read_all(gzip.open(gz), MIB),
        "read indexed_gzip": lambda: read_all(indexed_gzip.IndexedGzipFile(gz), MIB),
        "random ek": lambda: random_reads(ek.open(gz, threads=1, index=f"{work}/mixed.gz.ekidx"), size),
        "random indexed_gzip": lambda: random_reads(
            indexed_gzip.IndexedGzipFile(gz, index_file=f"{work}/mixed.gz.igidx", spacing=MIB), size),
        "4KiB ek threads=2": lambda: read_all(ek.open(gz, threads=2), PIECE),
        "write ek threads=2": lambda: write(lambda p: ek.open(p, "wb", threads=2)),
        "write gzip.open": lambda: write(lambda p: gzip.open(p, "wb")),
    }
    measure(cases[case])


REFERENCES = {  # case: the row it is compared with
    "read ek threads=2": "read gzip.open",
    "read ek threads=1": "read gzip.open",
    "read indexed_gzip": "read gzip.open",
    "random ek": "random indexed_gzip",
    "4KiB ek threads=2": "4KiB C stream",
    "write ek threads=2": "write gzip.open",
}
AIMS = [  # (case, reference, most ratio of the wall times, what)
    ("read ek threads=2", "read gzip.open", 0.35, "read all, 1 MiB reads"),
    ("read ek threads=2", "read indexed_gzip", 0.5, "read all, 1 MiB reads"),
    ("random ek", "random indexed_gzip", 0.3, "1000 random 4 KiB reads, median read"),
    ("4KiB ek threads=2", "4KiB C stream", 1.10, "the Python layer, 4 KiB reads"),
    ("write ek threads=2", "write gzip.open", 0.5, "write, 1 MiB writes"),
]


def main():
    work, runs, c_pieces = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    gz = f"{work}/mixed.gz"
    import ek
    import indexed_gzip

    # The saved indexes of the random reads, 1 MiB apart in both.
    with ek.open(gz, spacing=MIB) as f:
        f.export_index(f"{gz}.ekidx")
    with indexed_gzip.IndexedGzipFile(gz, spacing=MIB) as f:
        f.build_full_index()
        f.export_index(f"{gz}.igidx")
    commands = {case: [sys.executable, __file__, "--child", case, work, "{check}"] for case in
                ["read ek threads=2", "read ek threads=1", "read gzip.open", "read indexed_gzip", "random ek",
                 "random indexed_gzip", "4KiB ek threads=2", "write ek threads=2",
                 "write gzip.open"]}
    commands["4KiB C stream"] = [c_pieces, gz, str(PIECE), "2"]
    names = list(commands)
    samples = {name: [] for name in names}
    checks = {}
    for round_ in range(runs + 1):
        turn = round_ % len(names)
        for name in names[turn:] + names[:turn]:
            command = [part.format(check=int(round_ == 0)) for part in commands[name]]
            line = subprocess.run(command, check=True, stdout=subprocess.PIPE,
                                  text=True).stdout.split()
            if round_ == 0:
                checks[name] = line[4].split(":")[0]
            else:
                samples[name].append(line)
    results = {}
    for name in names:
        rows = samples[name]
        # The checks: every run of a kind gave the same bytes.
        results[name] = {
            "wall": statistics.median(float(r[0]) for r in rows),
            "cpu": statistics.median(float(r[1]) + float(r[2]) for r in rows),
            "sys": statistics.median(float(r[2]) for r in rows),
            "faults": statistics.median(int(r[3]) for r in rows),
            "result": rows[0][4],
        }
    # The warm-up round checked the bytes: every case of a kind read the same.
    groups = {"read": {n for n in names if n.startswith(("read", "4KiB")) and n != "4KiB C stream"},
              "random": {n for n in names if n.startswith("random")}}
    for kind, group in groups.items():
        values = {checks[n] for n in group}
        if len(values) != 1:
            sys.exit(f"bench.py: the {kind} cases read different bytes: {values}")
    if int(checks["4KiB C stream"]) != os.path.getsize(f"{work}/mixed"):
        sys.exit("bench.py: the C stream read another size")
    print(f"{'case':24} {'wall s':>8} {'ratio':>7} {'CPU s':>7} {'sys s':>7} {'minflt':>9}  note")
    for name in names:
        r = results[name]
        ref = REFERENCES.get(name)
        ratio = f"{r['wall'] / results[ref]['wall']:.2f}" if ref else ""
        note = ""
        if name.startswith("random"):
            note = f"median read {r['result'].split(':')[1]} us"
        elif name.startswith("write"):
            note = f"{int(r['result'])} bytes"
        print(f"{name:24} {r['wall']:8.3f} {ratio:>7} {r['cpu']:7.2f} {r['sys']:7.2f} "
              f"{r['faults']:9.0f}  {note}")
    print()
    for case, ref, most, what in AIMS:
        if case.startswith("random"):
            ratio = float(results[case]["result"].split(":")[1]) / float(
                results[ref]["result"].split(":")[1])
        else:
            ratio = results[case]["wall"] / results[ref]["wall"]
        met = "met" if ratio <= most else "NOT met"
        print(f"aim {what}: {case} / {ref} = {ratio:.2f} (at most {most}): {met}")
    size_ratio = int(results["write ek threads=2"]["result"]) / int(results["write gzip.open"]["result"])
    print(f"aim write size: ek / gzip.open = {size_ratio:.3f} (at most 1.03): "
          f"{'met' if size_ratio <= 1.03 else 'NOT met'} (ek level 6, gzip.open's default level 9)")
    print(f"load average: {open('/proc/loadavg').read().split()[:3]}")


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        child(sys.argv[2], sys.argv[3], sys.argv[4] == "1")
    else:
        main()
