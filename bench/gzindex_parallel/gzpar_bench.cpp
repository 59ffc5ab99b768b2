// The two sides of parallel gzip with an index, as a library user stacks
// streams on file streams. bench/gzindex_parallel/run.sh times them.
//
// Usage: gzpar_bench write THREADS SOURCE TARGET [INDEX]
//            the parallel writer at level 6, writing INDEX when given
//        gzpar_bench read THREADS DECODER GZ INDEX TARGET
//            the seekable reader on THREADS threads (1 to 256) decoding
//            with DECODER (zlib or isal), through the index file INDEX
//            (- for none: the reader's first read of the file), copied
//            (16 KiB pieces) to TARGET
//        gzpar_bench figures THREADS DECODER GZ
//            the first read of GZ without an index to nowhere, then what
//            the chunked read of a long member cost, per range
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ek/ek_gzindex_decoder.h"
#include "ek/ek_stream_gzindex.h"
#include "ek/ek_stream_os.h"
#include "ek/ek_stream_pgz.h"
#include "read/gzindex_chunked.h"
#ifdef EK_HAVE_ISAL
#include "ek/ek_gzindex_isal.h"
#endif

namespace {

// A file stream opened on path, or null.
ek_stream *open_file(const char *path, int32_t mode) {
    ek_stream *s = ek_stream_os_create(nullptr);
    if (s != nullptr && ek_stream_os_open(s, path, mode) != EK_OK)
        ek_stream_os_delete(&s);
    return s;
}

void close_file(ek_stream *&s, bool *ok) {
    if (s == nullptr)
        return;
    *ok = ek_stream_os_close(s) == EK_OK && *ok;
    ek_stream_os_delete(&s);
}

int write(long threads, const char *source, const char *target, const char *index_path) {
    constexpr int32_t kNew = EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE;
    ek_stream *in = open_file(source, EK_OPEN_MODE_READ);
    ek_stream *out = open_file(target, kNew);
    ek_stream *index = index_path != nullptr ? open_file(index_path, kNew) : nullptr;
    ek_stream *pgz = ek_stream_pgz_create(nullptr);
    bool ok = in != nullptr && out != nullptr && pgz != nullptr &&
              (index_path == nullptr || index != nullptr) &&
              ek_stream_pgz_set_prop_int64(pgz, EK_STREAM_PROP_THREADS, threads) == EK_OK &&
              ek_stream_pgz_set_prop_int64(pgz, EK_STREAM_PROP_COMPRESS_LEVEL, 6) == EK_OK &&
              ek_stream_pgz_set_index_target(pgz, index) == EK_OK &&
              ek_stream_pgz_open(pgz, nullptr, EK_OPEN_MODE_WRITE) == EK_OK;
    if (ok) {
        ek_stream_set_base(pgz, out);
        ok = ek_stream_copy_to_end(pgz, in) == EK_OK;
        ok = ek_stream_pgz_close(pgz) == EK_OK && ok;
    }
    ek_stream_pgz_delete(&pgz);
    close_file(index, &ok);
    close_file(out, &ok);
    close_file(in, &ok);
    return ok ? 0 : 1;
}

const ek_gzindex_decoder *decoder_named(const char *name) {
    if (std::strcmp(name, "zlib") == 0)
        return ek_gzindex_decoder_zlib();
#ifdef EK_HAVE_ISAL
    if (std::strcmp(name, "isal") == 0)
        return ek_gzindex_decoder_isal();
#endif
    return nullptr;
}

// The run decoder that goes with the span decoder: zlib's inflate itself
// (none set) beside zlib's.
const ek_gzindex_run_decoder *run_decoder_named(const char *name) {
#ifdef EK_HAVE_ISAL
    if (std::strcmp(name, "isal") == 0)
        return ek_gzindex_run_decoder_isal();
#endif
    (void)name;
    return nullptr;
}

int read(long threads, const char *decoder_name, const char *gz_path, const char *index_path,
         const char *target) {
    const ek_gzindex_decoder *decoder = decoder_named(decoder_name);
    if (decoder == nullptr) {
        std::fprintf(stderr, "gzpar_bench: no decoder %s in this build\n", decoder_name);
        return 2;
    }
    ek_stream *gz = open_file(gz_path, EK_OPEN_MODE_READ);
    const bool indexed = std::strcmp(index_path, "-") != 0;
    ek_stream *index = indexed ? open_file(index_path, EK_OPEN_MODE_READ) : nullptr;
    ek_stream *out = open_file(target, EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE);
    ek_stream *reader = ek_stream_gzindex_create(nullptr);
    bool ok = gz != nullptr && (index != nullptr || !indexed) && out != nullptr &&
              reader != nullptr &&
              ek_stream_gzindex_set_prop_int64(reader, EK_STREAM_PROP_THREADS, threads) == EK_OK &&
              ek_stream_gzindex_set_decoder(reader, decoder) == EK_OK &&
              ek_stream_gzindex_set_run_decoder(reader, run_decoder_named(decoder_name)) == EK_OK &&
              ek_stream_set_base(reader, gz) == EK_OK &&
              ek_stream_gzindex_open(reader, nullptr, EK_OPEN_MODE_READ) == EK_OK &&
              (!indexed || ek_stream_gzindex_import(reader, index) == EK_OK);
    if (ok) {
        ok = ek_stream_copy_to_end(out, reader) == EK_OK;
        ok = ek_stream_gzindex_close(reader) == EK_OK && ok;
    }
    ek_stream_gzindex_delete(&reader);
    close_file(out, &ok);
    close_file(index, &ok);
    close_file(gz, &ok);
    return ok ? 0 : 1;
}

}  // namespace

// The first read of gz to /dev/null, then the chunked read's costs: per
// range, in milliseconds, of each phase, with the bytes each range gives.
int figures(long threads, const char *decoder_name, const char *gz_path) {
    ek::gzindex::ChunkedFigures f;
    ek::gzindex::chunked_figures(&f);  // nothing before this read
    const int status = read(threads, decoder_name, gz_path, "-", "/dev/null");
    if (status != 0)
        return status;
    ek::gzindex::chunked_figures(&f);
    const auto per = [](uint64_t ns, uint64_t n) {
        return n == 0 ? 0.0 : double(ns) / 1e6 / double(n);
    };
    const auto mib = [](uint64_t bytes, uint64_t n) {
        return n == 0 ? 0.0 : double(bytes) / double(n) / 1048576.0;
    };
    std::printf("wall %.3f s; ranges: %llu by the caller, %llu by workers (%llu joined)\n",
                double(f.wall_ns) / 1e9, (unsigned long long)f.own_ranges,
                (unsigned long long)f.worker_ranges, (unsigned long long)f.joined_ranges);
    std::printf("caller's own range: %.2f ms for %.2f MiB of output\n", per(f.own_ns, f.own_ranges),
                mib(f.own_bytes, f.own_ranges));
    std::printf("worker's range: find %.2f ms, window unknown %.2f ms, window known %.2f ms\n",
                per(f.find_ns, f.worker_ranges), per(f.placeholder_ns, f.worker_ranges),
                per(f.fast_ns, f.worker_ranges));
    std::printf("caller joining a worker's range: %.2f ms for %.2f MiB; waiting %.2f ms\n",
                per(f.join_ns, f.joined_ranges), mib(f.joined_bytes, f.joined_ranges),
                per(f.wait_ns, f.joined_ranges));
    return 0;
}

int main(int argc, char **argv) {
    if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "write") == 0)
        return write(std::strtol(argv[2], nullptr, 10), argv[3], argv[4],
                     argc == 6 ? argv[5] : nullptr);
    if (argc == 7 && std::strcmp(argv[1], "read") == 0)
        return read(std::strtol(argv[2], nullptr, 10), argv[3], argv[4], argv[5], argv[6]);
    if (argc == 5 && std::strcmp(argv[1], "figures") == 0)
        return figures(std::strtol(argv[2], nullptr, 10), argv[3], argv[4]);
    std::fprintf(stderr,
                 "usage: gzpar_bench write THREADS SOURCE TARGET [INDEX]\n"
                 "       gzpar_bench read THREADS DECODER GZ INDEX TARGET\n"
                 "       gzpar_bench figures THREADS DECODER GZ\n");
    return 2;
}
