// Speed of the chunk decoder's parts on one gzip file, in memory: the own
// decoder in byte mode and in placeholder mode against zlib's inflate, the
// resolving of markers, the block finder, and the chunked driver on one and
// two threads with what each of its phases costs. Each figure is the median
// of RUNS runs, wall time with the process's CPU time beside it.
//
// Usage: chunk_bench FILE.gz [RUNS] [CHUNK_MIB]   (one-member gzip file)
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "chunk/chunk_boundary.h"
#include "chunk/chunk_driver.h"
#include "chunk/chunk_inflate.h"

using namespace ek::chunk;
using Bytes = std::vector<uint8_t>;

namespace {

// Seconds on the given clock as one double, so that two readings subtract to an elapsed time.
double seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Timing {
    double wall;
    double cpu;
};

// The median wall and CPU time of runs calls of work.
Timing median_of(int runs, const std::function<void()> &work) {
    std::vector<double> walls, cpus;
    for (int i = 0; i < runs; ++i) {
        // CLOCK_PROCESS_CPUTIME_ID counts the CPU time of all the process's threads. With two
        // driver threads, the CPU figure can therefore exceed the wall figure.
        const double w0 = seconds(CLOCK_MONOTONIC), c0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
        work();
        walls.push_back(seconds(CLOCK_MONOTONIC) - w0);
        cpus.push_back(seconds(CLOCK_PROCESS_CPUTIME_ID) - c0);
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    // Wall and CPU times are sorted separately, so the two medians may come from different runs.
    // Index size/2 picks the middle run for an odd count and the upper middle for an even one: 4
    // runs give index 2. Needs runs of at least 1.
    return {walls[walls.size() / 2], cpus[cpus.size() / 2]};
}

// Skips the gzip header as the gzip format lays it out. That is 10 fixed bytes, then by flag: an
// extra field with a little-endian 2-byte length (4), a zero-ended name (8) and comment (16), and
// a 2-byte header CRC (2). The 8-byte trailer is dropped, leaving raw deflate for both decoders.
Bytes deflate_of_gzip(const Bytes &gz) {
    const uint8_t flags = gz[3];
    size_t at = 10;
    if (flags & 4)
        at += 2 + (gz[at] | size_t{gz[at + 1]} << 8);
    for (uint8_t zero_ended : {uint8_t{8}, uint8_t{16}}) {
        if (flags & zero_ended) {
            while (gz[at] != 0)
                ++at;
            ++at;
        }
    }
    if (flags & 2)
        at += 2;
    return Bytes(gz.begin() + static_cast<ptrdiff_t>(at), gz.end() - 8);
}

size_t zlib_inflate(const Bytes &deflate, Bytes &out) {
    z_stream z{};
    // A window of -15 makes zlib take raw deflate with no wrapper, matching what deflate_of_gzip
    // returns.
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef *>(deflate.data());
    z.avail_in = static_cast<uInt>(deflate.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // Z_FINISH in one call needs out large enough for the whole output, which is why plain is
    // sized from the trailer. Anything short of stream end aborts the benchmark.
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) {
        std::fprintf(stderr, "zlib failed\n");
        std::exit(1);
    }
    inflateEnd(&z);
    return z.total_out;
}

void row(const char *what, Timing t, double mib) {
    std::printf("%-34s %9.3f s wall %9.3f s cpu %9.1f MiB/s\n", what, t.wall, t.cpu, mib / t.wall);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: chunk_bench FILE.gz [RUNS] [CHUNK_MIB]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    // CHUNK_MIB shifted left by 20 becomes bytes: the default 4 gives 4194304.
    const size_t chunk = static_cast<size_t>(argc > 3 ? std::atoi(argv[3]) : 4) << 20;
    std::ifstream file(argv[1], std::ios::binary);
    const Bytes gz{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const Bytes deflate = deflate_of_gzip(gz);
    // The last four bytes are the gzip trailer's uncompressed size, little-endian; plain gets
    // exactly that many bytes.
    const size_t isize = size_t{gz[gz.size() - 4]} | size_t{gz[gz.size() - 3]} << 8 |
                         size_t{gz[gz.size() - 2]} << 16 | size_t{gz[gz.size() - 1]} << 24;
    Bytes plain(isize);
    const double out_mib = double(plain.size()) / (1 << 20);
    const double in_mib = double(deflate.size()) / (1 << 20);
    std::printf("%s: %.1f MiB compressed, %.1f MiB out, median of %d\n", argv[1], in_mib, out_mib,
                runs);

    // This run also fills plain with the reference output that every later check compares against,
    // so it has to come first.
    const Timing zlib = median_of(runs, [&] { zlib_inflate(deflate, plain); });
    row("zlib inflate", zlib, out_mib);

    Inflater *inf = inflater_create();
    const Timing bytes = median_of(runs, [&] {
        const InflateResult r =
            inflate_bytes(inf, deflate.data(), deflate.size(), 0, nullptr, 0, {});
        // A wrong status, length or byte exits with 1, so a printed time is always of a decode
        // that matched zlib.
        if (r.status != InflateStatus::kEnd || r.produced != plain.size() ||
            !std::equal(plain.begin(), plain.end(), inflater_bytes(inf)))
            std::exit(1);
    });
    row("own decoder, byte mode", bytes, out_mib);

    // Placeholder mode from the first block after 1 MiB of input to the end.
    InflateLimits to_first;
    to_first.stop_bit = uint64_t{1} << 23;
    // stop_bit is counted in bits, so 1 << 23 is 1 MiB of input. This byte-mode pass gives
    // next_bit, where the placeholder pass starts, and produced, the length of the known prefix.
    const InflateResult head =
        inflate_bytes(inf, deflate.data(), deflate.size(), 0, nullptr, 0, to_first);
    const uint64_t start = head.next_bit;
    const size_t before = head.produced;
    InflateResult tail{};
    const Timing symbols = median_of(runs, [&] {
        tail = inflate_symbols(inf, deflate.data(), deflate.size(), start, {});
        if (tail.status != InflateStatus::kEnd)
            std::exit(1);
    });
    // Throughput here is over the tail decoded in placeholder mode, not the whole output.
    const double tail_mib = double(tail.produced) / (1 << 20);
    row("own decoder, placeholder mode", symbols, tail_mib);
    size_t markers = 0;
    // Entries at or above kMarkerBase are counted as markers; known_from is printed in KiB.
    for (size_t i = 0; i < tail.produced; ++i)
        markers += inflater_symbols(inf)[i] >= kMarkerBase;
    std::printf("  markers %zu; window known after %.1f KiB of %.1f MiB\n", markers,
                double(tail.known_from) / 1024, tail_mib);
    Bytes resolved(tail.produced);
    const Timing resolve = median_of(runs, [&] {
        // plain's first before bytes serve as the window the markers refer to. The resolved tail
        // must equal plain from offset before onward.
        if (!resolve_markers(inflater_symbols(inf), tail.produced, plain.data(), before,
                             resolved.data()) ||
            !std::equal(resolved.begin(), resolved.end(), plain.begin() + long(before)))
            std::exit(1);
    });
    row("resolving markers", resolve, tail_mib);

    // The finder from 32 offsets spread over the file.
    uint64_t searched = 0;
    const Timing find = median_of(runs, [&] {
        // Reset each run, so the figure printed is in bits and covers the last run's 32 searches.
        searched = 0;
        for (int i = 1; i <= 32; ++i) {
            // Offsets at i/34 of the bit length, for i from 1 to 32, stay clear of both ends: a 34
            // MiB stream starts its searches at 1 MiB, 2 MiB, up to 32 MiB.
            const uint64_t from = uint64_t{deflate.size()} * 8 * uint64_t(i) / 34;
            const uint64_t found =
                find_block_start(deflate.data(), deflate.size(), from, UINT64_MAX, inf);
            searched += found - from;
        }
    });
    // Bits searched divided by 8 and 2^20 give MiB, hence ms per MiB. Divided by 8, 1024 and 32,
    // they give the average KiB each search passed over.
    std::printf("%-34s %9.3f s wall %9.3f s cpu %9.1f ms per MiB searched (%.1f KiB per search)\n",
                "finding a block (32 searches)", find.wall, find.cpu,
                find.wall * 1e3 / (double(searched) / 8 / (1 << 20)),
                double(searched) / 8 / 1024 / 32);
    inflater_delete(&inf);

    for (int32_t threads : {1, 2}) {
        ChunkedResult last{};
        const Timing driver = median_of(runs, [&] {
            // Frees the previous run's output before it is overwritten; last starts zeroed, so the
            // first free gets null and does nothing. The stats printed below come from the final
            // run, not the median one.
            std::free(last.data);
            last = decode_chunked(deflate.data(), deflate.size(), chunk, threads);
            if (last.status != ChunkedStatus::kOk || last.size != plain.size() ||
                !std::equal(plain.begin(), plain.end(), last.data))
                std::exit(1);
        });
        const std::string what = "chunked driver, threads " + std::to_string(threads);
        row(what.c_str(), driver, out_mib);
        std::printf("  %.2fx zlib's wall time\n", driver.wall / zlib.wall);
        const ChunkedStats &s = last.stats;
        std::printf("  chunks %zu of %zu MiB; no start %zu; false starts %zu\n", s.chunks,
                    chunk >> 20, s.no_start, s.false_starts);
        // Find time is averaged over one fewer than the chunks, at least 1, so a single chunk does
        // not divide by zero. The other phases are averaged over all chunks.
        const double n = double(s.chunks);
        std::printf(
            "  per chunk: find %.2f ms, placeholder %.2f ms (%.0f KiB), fast %.2f ms (%.0f KiB),"
            " resolve %.3f ms\n",
            double(s.find_ns) / 1e6 / std::max(1.0, n - 1), double(s.placeholder_ns) / 1e6 / n,
            double(s.placeholder_symbols) / 1024 / n, double(s.fast_ns) / 1e6 / n,
            double(s.fast_bytes) / 1024 / n, double(s.resolve_ns) / 1e6 / n);
        // The lambda frees only the previous run's buffer, so the last one is freed here.
        std::free(last.data);
    }
    return 0;
}
