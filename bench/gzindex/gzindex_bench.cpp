// The seekable gzip reader's side of bench/gzindex/run.sh:
//   gzindex_bench seq-index FILE SPACING       read all, building the index
//   gzindex_bench seq-plain FILE               read all through the deflate stream
//   gzindex_bench export FILE SPACING OUT FMT  build and write the index (FMT 0 ours,
//                                              1 indexed_gzip's)
//   gzindex_bench random FILE INDEX OFFSETS    import INDEX, then read 4 KiB at each
//                                              offset (one a line of OFFSETS)
// seq-* print the bytes read; random prints the median and mean microseconds
// per read (seek and read) and the CRC-32 of all the bytes read, which the
// peers' runs print too.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "ek/ek_stream_gzindex.h"
#include "ek/ek_stream_os.h"
#include "ek/ek_stream_zlib.h"

namespace {

// Piece size for the sequential reads: 64 KiB per call.
constexpr int32_t kPiece = 65536;

// Returns 1 so callers can return it or pass it to exit directly.
int fail(const char *what, int64_t status) {
    std::fprintf(stderr, "gzindex_bench: %s failed: %lld\n", what, static_cast<long long>(status));
    return 1;
}

// Exits on failure, so callers never receive null.
ek_stream *open_file(const char *path, int32_t mode) {
    ek_stream *file = ek_stream_os_create(nullptr);
    if (file == nullptr || ek_stream_os_open(file, path, mode) != EK_OK) {
        std::fprintf(stderr, "gzindex_bench: cannot open %s\n", path);
        std::exit(1);
    }
    return file;
}

void close_file(ek_stream *file) {
    ek_stream_os_close(file);
    ek_stream_os_delete(&file);
}

// Spacing and base are both set before open. A failed open exits with 1.
ek_stream *open_gzindex(ek_stream *base, int64_t spacing) {
    ek_stream *g = ek_stream_gzindex_create(nullptr);
    ek_stream_gzindex_set_prop_int64(g, EK_STREAM_PROP_INDEX_SPACING, spacing);
    ek_stream_set_base(g, base);
    if (ek_stream_gzindex_open(g, nullptr, EK_OPEN_MODE_READ) != EK_OK)
        std::exit(fail("open", -1));
    return g;
}

// Reads until ek_stream_read gives 0; a negative result is a status and ends the read with an
// error. Only the total byte count is printed.
int read_all(ek_stream *stream) {
    std::vector<uint8_t> buffer(kPiece);
    int64_t total = 0;
    for (;;) {
        const int32_t got = ek_stream_read(stream, buffer.data(), kPiece);
        if (got < 0)
            return fail("read", got);
        if (got == 0)
            break;
        total += got;
    }
    std::printf("%lld\n", static_cast<long long>(total));
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: see the comment at the top of gzindex_bench.cpp\n");
        return 2;
    }
    const std::string mode = argv[1];
    ek_stream *file = open_file(argv[2], EK_OPEN_MODE_READ);
    int result = 0;
    // Each mode checks its own argument count; a mismatch falls through to the usage branch.
    if (mode == "seq-index" && argc == 4) {
        ek_stream *g = open_gzindex(file, std::atoll(argv[3]));
        result = read_all(g);
        ek_stream_gzindex_close(g);
        ek_stream_gzindex_delete(&g);
    } else if (mode == "seq-plain") {
        ek_stream *z = ek_stream_zlib_create(nullptr);
        ek_stream_zlib_set_prop_int64(z, EK_STREAM_PROP_COMPRESS_WINDOW, 31);
        ek_stream_zlib_open(z, nullptr, EK_OPEN_MODE_READ);
        // Here the base is set after open, the reverse of the order open_gzindex uses.
        ek_stream_set_base(z, file);
        result = read_all(z);
        ek_stream_zlib_close(z);
        ek_stream_zlib_delete(&z);
    } else if (mode == "export" && argc == 6) {
        ek_stream *g = open_gzindex(file, std::atoll(argv[3]));
        ek_stream *out = open_file(argv[4], EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE);
        const int32_t status = ek_stream_gzindex_export(g, out, std::atoi(argv[5]));
        // A failed export is reported, but out and g are still closed and deleted below.
        if (status != EK_OK)
            result = fail("export", status);
        close_file(out);
        ek_stream_gzindex_close(g);
        ek_stream_gzindex_delete(&g);
    } else if (mode == "random" && argc == 5) {
        // INDEX is imported right after opening, before any seek or read.
        ek_stream *g = open_gzindex(file, EK_STREAM_GZINDEX_DEFAULT_SPACING);
        ek_stream *index = open_file(argv[3], EK_OPEN_MODE_READ);
        const int32_t status = ek_stream_gzindex_import(g, index);
        // The index file is closed right after import, whatever the import returned.
        close_file(index);
        if (status != EK_OK)
            return fail("import", status);
        std::ifstream list(argv[4]);
        std::vector<int64_t> offsets;
        // Offsets are whitespace-separated numbers; reading stops at the first that does not
        // parse.
        for (int64_t o = 0; list >> o;)
            offsets.push_back(o);
        std::vector<double> micros;
        std::vector<uint8_t> buffer(4096);
        // crc32 with a null buffer returns zlib's starting value for a running CRC.
        uLong crc = crc32(0, nullptr, 0);
        for (const int64_t o : offsets) {
            // Only the seek and read are timed; the CRC update falls outside the interval.
            const auto start = std::chrono::steady_clock::now();
            // got ends up as either a negative status from seek or read, or the bytes read. A
            // short read near the end hashes only those bytes.
            int32_t got = ek_stream_seek(g, o, EK_SEEK_SET);
            if (got == EK_OK)
                got = ek_stream_read(g, buffer.data(), 4096);
            const auto end = std::chrono::steady_clock::now();
            if (got < 0)
                return fail("random read", got);
            // The running CRC covers every read in order, so a wrong byte, count or order changes
            // the printed value.
            crc = crc32(crc, buffer.data(), static_cast<uInt>(got));
            micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        }
        double sum = 0;
        for (const double m : micros)
            sum += m;
        std::sort(micros.begin(), micros.end());
        // Median by index size/2 (the upper middle for an even count), mean from the sum of all
        // reads; the CRC prints as 8 hex digits.
        std::printf("%.1f %.1f %08lx\n", micros[micros.size() / 2],
                    sum / static_cast<double>(micros.size()), crc);
        ek_stream_gzindex_close(g);
        ek_stream_gzindex_delete(&g);
    } else {
        std::fprintf(stderr, "usage: see the comment at the top of gzindex_bench.cpp\n");
        result = 2;
    }
    // The file stream opened before the mode switch is closed on every path that reaches here.
    close_file(file);
    return result;
}
