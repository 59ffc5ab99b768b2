// Compares the zstd stream module (ek_stream_zstd.o over memory streams) with
// a bare libzstd streaming loop doing the same work: the same level, the
// content checksum on, input handed over in 64 KiB pieces, compressed data
// moved in 32767-byte windows. Prints MiB/s of uncompressed data, best of
// several runs.
//
//   zstd_bench [MiB] [levels...]     (default: 32 MiB, levels 1 3 9)

#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "ek/ek_stream_zstd.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Size of each input piece given to both compressors, and the most output each decompression step
// may produce.
constexpr size_t kPiece = 65536;
// Matches the module's buffer, so the bare loop moves compressed data in windows of the same size.
constexpr size_t kWindow = EK_STREAM_ZSTD_BUFFER_USED;
constexpr int kRuns = 3;

// A stream over a byte vector: reads from the front, writes append.
struct VectorStream {
    // of() casts an ek_stream pointer back to its VectorStream, which relies on this being the
    // first member.
    ek_stream stream{};
    Bytes data;
    // Read offset into data; writes ignore it and always append at the end.
    size_t position = 0;

    static VectorStream *of(ek_stream *s) { return reinterpret_cast<VectorStream *>(s); }
    static int32_t is_open(ek_stream *) { return EK_OK; }
    // Copies the smaller of size and what is left, so with 10 bytes left a 64-byte read gives 10
    // and the next read gives 0.
    static int32_t read(ek_stream *s, void *buffer, int32_t size) {
        VectorStream *v = of(s);
        const size_t n = std::min(static_cast<size_t>(size), v->data.size() - v->position);
        std::memcpy(buffer, v->data.data() + v->position, n);
        v->position += n;
        return static_cast<int32_t>(n);
    }
    // Every write is taken in full and reported as size bytes.
    static int32_t write(ek_stream *s, const void *buffer, int32_t size) {
        const auto *bytes = static_cast<const uint8_t *>(buffer);
        of(s)->data.insert(of(s)->data.end(), bytes, bytes + size);
        return size;
    }
    VectorStream() {
        // Only the is_open, read and write slots are filled; the table is static and shared by
        // every VectorStream.
        static const ek_stream_vtbl table = {nullptr, is_open, read,    write,   nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        stream.vtbl = &table;
    }
};

// Text-like input with runs of random bytes, about 3:1 compressible.
Bytes make_input(size_t size) {
    static const char *const words[] = {"stream ",     "frame ",      "block ", "window ",
                                        "level ",      "checksum ",   "zstd ",  "\n",
                                        "0123456789 ", "relocatable "};
    // The fixed seed gives every run the same input, so both compressors see identical data.
    std::mt19937 rng(42);
    Bytes out;
    out.reserve(size);
    while (out.size() < size) {
        // About one step in eight appends 0 to 15 random bytes; the others append one whole word.
        // Both stop at size, so the output is exactly size bytes.
        if (rng() % 8 == 0) {
            for (uint32_t n = rng() % 16; n > 0 && out.size() < size; --n)
                out.push_back(static_cast<uint8_t>(rng()));
        } else {
            for (const char *w = words[rng() % std::size(words)]; *w != '\0' && out.size() < size;
                 ++w)
                out.push_back(static_cast<uint8_t>(*w));
        }
    }
    return out;
}

Bytes module_compress(const Bytes &input, int level) {
    VectorStream sink;
    ek_stream *z = ek_stream_zstd_create(nullptr);
    // The level is set before the stream opens for writing, and the sink is attached as base after
    // the open.
    ek_stream_zstd_set_prop_int64(z, EK_STREAM_PROP_COMPRESS_LEVEL, level);
    ek_stream_zstd_open(z, nullptr, EK_OPEN_MODE_WRITE);
    ek_stream_set_base(z, &sink.stream);
    for (size_t at = 0; at < input.size(); at += kPiece) {
        const auto n = static_cast<int32_t>(std::min(kPiece, input.size() - at));
        if (ek_stream_write(z, input.data() + at, n) != n)
            std::abort();
    }
    // Closing ends the frame, so the sink holds complete output only after this.
    if (ek_stream_close(z) != EK_OK)
        std::abort();
    ek_stream_zstd_delete(&z);
    return std::move(sink.data);
}

Bytes module_decompress(const Bytes &compressed, size_t expected) {
    VectorStream source;
    source.data = compressed;
    ek_stream *z = ek_stream_zstd_create(nullptr);
    ek_stream_zstd_open(z, nullptr, EK_OPEN_MODE_READ);
    ek_stream_set_base(z, &source.stream);
    Bytes out(expected);
    size_t at = 0;
    for (;;) {
        const auto n = static_cast<int32_t>(std::min(kPiece, out.size() - at));
        // Once the output reaches expected bytes, n is 0, no read is made, and the loop ends as it
        // would at end of data.
        const int32_t got = n > 0 ? ek_stream_read(z, out.data() + at, n) : 0;
        if (got < 0)
            std::abort();
        if (got == 0)
            break;
        at += static_cast<size_t>(got);
    }
    ek_stream_zstd_close(z);
    ek_stream_zstd_delete(&z);
    // Trims the output to the bytes actually read.
    out.resize(at);
    return out;
}

Bytes bare_compress(const Bytes &input, int level) {
    ZSTD_CCtx *c = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
    Bytes out;
    uint8_t window[kWindow];
    // Every piece with ZSTD_e_continue, then the end of the frame on its own.
    const auto run = [&](ZSTD_inBuffer in, ZSTD_EndDirective directive) {
        size_t left = 0;
        do {
            ZSTD_outBuffer o{window, sizeof window, 0};
            // With ZSTD_e_end the return value is what is still left to flush, so the loop repeats
            // until the input is used up and, when ending, nothing is left.
            left = ZSTD_compressStream2(c, &o, &in, directive);
            if (ZSTD_isError(left))
                std::abort();
            out.insert(out.end(), window, window + o.pos);
        } while (in.pos < in.size || (directive == ZSTD_e_end && left != 0));
    };
    for (size_t at = 0; at < input.size(); at += kPiece)
        run(ZSTD_inBuffer{input.data() + at, std::min(kPiece, input.size() - at), 0},
            ZSTD_e_continue);
    // An empty input with ZSTD_e_end finishes the frame, content checksum included.
    run(ZSTD_inBuffer{nullptr, 0, 0}, ZSTD_e_end);
    ZSTD_freeCCtx(c);
    return out;
}

Bytes bare_decompress(const Bytes &compressed, size_t expected) {
    ZSTD_DCtx *d = ZSTD_createDCtx();
    Bytes out(expected);
    // The size starts at 0 and is raised by kPiece before each call, so each call produces at most
    // kPiece bytes, as the module's reads do.
    ZSTD_outBuffer o{out.data(), 0, 0};
    for (size_t at = 0; at < compressed.size(); at += kWindow) {
        ZSTD_inBuffer in{compressed.data() + at, std::min(kWindow, compressed.size() - at), 0};
        while (in.pos < in.size) {
            // With o.pos 65536 and a 100000-byte output, the size becomes min(131072, 100000) =
            // 100000.
            o.size = std::min(o.pos + kPiece, out.size());
            if (ZSTD_isError(ZSTD_decompressStream(d, &o, &in)))
                std::abort();
        }
    }
    ZSTD_freeDCtx(d);
    out.resize(o.pos);
    return out;
}

// Best throughput of kRuns runs, in MiB/s of `bytes`.
double best_rate(size_t bytes, const std::function<void()> &run) {
    double best = 0;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        // Rate is MiB over seconds: 32 MiB in 0.5 s gives 64 MiB/s. The highest of the runs is
        // kept.
        best = std::max(best, static_cast<double>(bytes) / (1024.0 * 1024.0) / took.count());
    }
    return best;
}

}  // namespace

int main(int argc, char **argv) {
    const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 32;
    std::vector<int> levels;
    for (int i = 2; i < argc; ++i)
        levels.push_back(std::atoi(argv[i]));
    if (levels.empty())
        levels = {1, 3, 9};

    // Shifting by 20 turns MiB into bytes: 32 gives 33554432.
    const Bytes input = make_input(mib << 20);
    std::printf("input %zu MiB, libzstd %s, best of %d runs, MiB/s of uncompressed data\n", mib,
                ZSTD_versionString(), kRuns);
    std::printf("%5s %8s %12s %12s %7s %12s %12s %7s\n", "level", "ratio", "module comp",
                "bare comp", "module", "module dec", "bare dec", "module");
    for (const int level : levels) {
        const Bytes ours = module_compress(input, level);
        const Bytes theirs = bare_compress(input, level);
        // Each output is checked once before timing, so a level that fails a round trip is never
        // timed.
        if (module_decompress(ours, input.size()) != input ||
            bare_decompress(theirs, input.size()) != input) {
            std::printf("level %d: round trip failed\n", level);
            return 1;
        }
        Bytes sink;
        const double mc = best_rate(input.size(), [&] { sink = module_compress(input, level); });
        const double bc = best_rate(input.size(), [&] { sink = bare_compress(input, level); });
        // Decompression rates also count input.size(), so every column is in MiB/s of uncompressed
        // data.
        const double md =
            best_rate(input.size(), [&] { sink = module_decompress(ours, input.size()); });
        const double bd =
            best_rate(input.size(), [&] { sink = bare_decompress(theirs, input.size()); });
        // Ratio is input size over the module's output. The percentage columns are module rate
        // over bare rate, and a note is added when the two compressed outputs differ byte for
        // byte.
        std::printf("%5d %8.2f %12.1f %12.1f %6.0f%% %12.1f %12.1f %6.0f%%%s\n", level,
                    static_cast<double>(input.size()) / static_cast<double>(ours.size()), mc, bc,
                    100.0 * mc / bc, md, bd, 100.0 * md / bd,
                    ours == theirs ? "" : "  (outputs differ)");
    }
    return 0;
}
