#!/usr/bin/env python3
"""dask_bench.py WORK RUNS: ek.dask on a LocalCluster against dask's own
gzip reading and against one worker, side by side in one run; see dask.sh.

WORK/text is the plain text, WORK/text.gz its gzip -6. Each case runs in a
process of its own with a LocalCluster of its own (started before the
clock), RUNS times after a warm-up round that also checks the results; the
cases take turns. Measured: wall time of the work, CPU (user + system) and
system time and minor page faults of the client and every worker process
(each worker's own counters, read before and after), and for the model the
client's merge of to_gzip (copying and checking the pieces, joining the
indexes) on its own."""

import os
import resource
import statistics
import subprocess
import sys
import time

BLOCK = 64 << 20


def usage():
    u = resource.getrusage(resource.RUSAGE_SELF)
    return (u.ru_utime + u.ru_stime, u.ru_stime, u.ru_minflt)


def child(case, work, check):
    import dask.bag
    import dask.bytes
    import distributed

    import ek.dask

    workers = 1 if case.endswith("1w") else 2
    text, gz = f"{work}/text", f"{work}/text.gz"
    with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=50) as cluster, \
            distributed.Client(cluster) as client:
        before = client.run(usage)
        mine = usage()
        start = time.perf_counter()
        if case.startswith("count-ek"):
            result = ek.dask.read_text(gz, blocksize=BLOCK, encoding="latin-1").count().compute()
        elif case.startswith("count-dask"):
            result = dask.bag.read_text(gz, compression="gzip", encoding="latin-1").count().compute()
        elif case.startswith("to_gzip"):
            _, blocks = dask.bytes.read_bytes(text, blocksize=BLOCK)
            out = f"{work}/out-{case}.gz"
            ek.dask.to_gzip(blocks[0], out, level=6)
            result = os.path.getsize(out)
            if check:
                plain = subprocess.run(["gzip", "-dc", out], stdout=subprocess.PIPE, check=True).stdout
                with open(text, "rb") as f:
                    assert plain == f.read(), "to_gzip's output differs"
        wall = time.perf_counter() - start
        mine_after = usage()
        after = client.run(usage)
    cpu = mine_after[0] - mine[0] + sum(after[w][0] - before[w][0] for w in after)
    sys_ = mine_after[1] - mine[1] + sum(after[w][1] - before[w][1] for w in after)
    faults = mine_after[2] - mine[2] + sum(after[w][2] - before[w][2] for w in after)
    print(wall, cpu, sys_, faults, result)


def merge(work):
    """The client's part of to_gzip alone: copying the output as if it were
    one piece, with its check, and joining its index (pieces of 64 MiB)."""
    import ek.dask
    from ek import _ek

    out = f"{work}/out-to_gzip-2w.gz"
    size = os.path.getsize(out)
    start = time.perf_counter()
    piece = {"path": out, "size": size, "crc": 0}
    target = f"{work}/merge-copy.gz"
    with open(target, "wb") as f:
        try:
            ek.dask._append_checked(f, piece, 0)
        except OSError:
            pass  # the CRC given is not the file's: the copy and the check are what is timed
        f.flush()
        os.fsync(f.fileno())
    copy = time.perf_counter() - start
    start = time.perf_counter()
    _ek.join_index([os.fsencode(out + ek.INDEX_SUFFIX)], None, os.fsencode(target),
                   os.fsencode(target + ".ekidx"), None)
    join = time.perf_counter() - start
    os.unlink(target)
    os.unlink(target + ".ekidx")
    print(size, copy, join)


CASES = ["count-ek-2w", "count-ek-1w", "count-dask-gzip-2w", "to_gzip-2w", "to_gzip-1w"]


def run_case(case, work, check):
    out = subprocess.run([sys.executable, __file__, "--child", case, work, "1" if check else "0"],
                         stdout=subprocess.PIPE, check=True, text=True).stdout.split()
    return [float(x) for x in out[:4]], out[4]


def main():
    if sys.argv[1] == "--child":
        child(sys.argv[2], sys.argv[3], sys.argv[4] == "1")
        return
    if sys.argv[1] == "--merge":
        merge(sys.argv[2])
        return
    work, runs = sys.argv[1], int(sys.argv[2])
    size = os.path.getsize(f"{work}/text")
    # The index is built once on the client and saved beside the file: its
    # cost is timed here, apart from the counts, which all use it.
    for name in (f"{work}/text.gz.ekidx",):
        if os.path.exists(name):
            os.unlink(name)
    import ek
    start = time.perf_counter()
    with ek.open(f"{work}/text.gz", threads=2) as f:
        f.build_full_index()
        f.export_index(f"{work}/text.gz.ekidx")
    index_time = time.perf_counter() - start

    results = {}
    for case in CASES:  # warm-up round, checked
        _, result = run_case(case, work, True)
        results[case] = result
    lines = int(subprocess.run(f"gzip -dc {work}/text.gz | wc -l", shell=True, check=True,
                               stdout=subprocess.PIPE).stdout)
    assert results["count-ek-2w"] == results["count-ek-1w"] == results["count-dask-gzip-2w"], results
    assert int(results["count-ek-2w"]) in (lines, lines + 1), (results, lines)
    samples = {case: [] for case in CASES}
    for _ in range(runs):
        for case in CASES:
            samples[case].append(run_case(case, work, False)[0])
    med = {case: [statistics.median(s[i] for s in samples[case]) for i in range(4)] for case in CASES}

    gzip6 = len(subprocess.run(["gzip", "-6", "-c", f"{work}/text"], stdout=subprocess.PIPE,
                               check=True).stdout)
    merged = subprocess.run([sys.executable, __file__, "--merge", work], stdout=subprocess.PIPE,
                            check=True, text=True).stdout.split()
    out_size, copy_s, join_s = int(merged[0]), float(merged[1]), float(merged[2])

    mib = size / (1 << 20)
    print(f"ek.dask, {mib:.0f} MiB of text ({os.path.getsize(work + '/text.gz') / (1 << 20):.1f} MiB "
          f"gzip -6), LocalCluster, 1 thread a worker, blocks of {BLOCK >> 20} MiB, "
          f"median of {runs}")
    print(f"{'case':24} {'wall s':>8} {'CPU s':>8} {'sys s':>7} {'minflt':>9}  result")
    for case in CASES:
        w, c, s, f = med[case]
        print(f"{case:24} {w:8.2f} {c:8.2f} {s:7.2f} {f:9.0f}  {results[case]}")
    print(f"index build on the client (2 threads, once, saved beside): {index_time:.2f} s")
    print(f"client merge of to_gzip's {out_size / (1 << 20):.1f} MiB: copy and check "
          f"{copy_s:.2f} s, index join {join_s * 1000:.1f} ms")

    ek2, ek1, dg = (med[c][0] for c in ("count-ek-2w", "count-ek-1w", "count-dask-gzip-2w"))
    w2, w1 = med["to_gzip-2w"][0], med["to_gzip-1w"][0]
    size2 = int(results["to_gzip-2w"])

    def aim(text, value, limit):
        print(f"{'met' if value <= limit else 'MISSED':6} {text}: {value:.2f} (aim <= {limit})")

    print("aims:")
    aim("count, 2 workers / 1 worker", ek2 / ek1, 0.6)
    aim("count, ek.dask / dask.bag.read_text(compression='gzip'), 2 workers", ek2 / dg, 0.6)
    aim("to_gzip, 2 workers / 1 worker", w2 / w1, 0.6)
    aim("to_gzip size / gzip -6's", size2 / gzip6, 1.03)

    # The model: per-partition costs from the one-worker runs.
    parts = -(-size // BLOCK)
    count_part = ek1 / parts
    write_part = w1 / parts
    ratio = size / os.path.getsize(f"{work}/text.gz")
    print(f"per {BLOCK >> 20} MiB partition on one worker: count {count_part:.2f} s, "
          f"to_gzip {write_part:.2f} s; compression ratio {ratio:.2f}")
    data_gib = 1024
    n = data_gib * 1024 // (BLOCK >> 20)
    cores = 16 * 16
    waves = -(-n // cores)
    compressed = data_gib / ratio
    print(f"model, 16 machines x 16 cores, {data_gib} GiB of text ({n} partitions, {waves} waves):")
    print(f"  count:   {waves * count_part:.0f} s of compute; storage must give "
          f"{compressed / (waves * count_part):.1f} GiB/s of compressed reads to keep up")
    merge_s = (copy_s + join_s) * (data_gib * 1024 / mib)
    print(f"  to_gzip: {waves * write_part:.0f} s of compute; pieces {compressed / (waves * write_part):.1f} "
          f"GiB/s to storage; then the client's merge, {merge_s:.0f} s at this machine's copy speed")


if __name__ == "__main__":
    main()
