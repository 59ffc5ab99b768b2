// bench/python/run.sh's C reference: c_pieces FILE PIECE THREADS reads FILE
// to its end through the seekable gzip reader in PIECE-byte reads on THREADS
// threads, with ISA-L's decoders where built (as the Python module), and
// prints "wall user system minor_faults bytes" for the reading alone.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ek/ek_stream_gzindex.h"
#include "ek/ek_stream_os.h"
#ifdef EK_BENCH_ISAL
#include "ek/ek_gzindex_isal.h"
#endif

namespace {

// Adds the microseconds as a fraction to the whole seconds, so tv_sec 2 and tv_usec 500000 give
// 2.5.
double seconds(const timeval &t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: c_pieces FILE PIECE THREADS\n");
        return 2;
    }
    // atoi gives 0 for text that is not a number, and this one value sizes the buffer and is the
    // length asked for by every read.
    const int32_t piece = std::atoi(argv[2]);
    ek_stream *file = ek_stream_os_create(nullptr);
    ek_stream *gz = ek_stream_gzindex_create(nullptr);
    // The thread count goes to the gzip reader before it is opened. A failure in creating either
    // stream, opening the file or setting threads gets the same message.
    if (file == nullptr || gz == nullptr ||
        ek_stream_os_open(file, argv[1], EK_OPEN_MODE_READ) != EK_OK ||
        ek_stream_gzindex_set_prop_int64(gz, EK_STREAM_PROP_THREADS, std::atoi(argv[3])) != EK_OK) {
        std::fprintf(stderr, "c_pieces: cannot open %s\n", argv[1]);
        return 1;
    }
#ifdef EK_BENCH_ISAL
    (void)ek_stream_gzindex_set_decoder(gz, ek_gzindex_decoder_isal());
    (void)ek_stream_gzindex_set_run_decoder(gz, ek_gzindex_run_decoder_isal());
#endif
    // The gzip reader takes the opened file as its base before it opens, and decompresses from
    // that base.
    if (ek_stream_set_base(gz, file) != EK_OK ||
        ek_stream_gzindex_open(gz, nullptr, EK_OPEN_MODE_READ) != EK_OK) {
        std::fprintf(stderr, "c_pieces: cannot open the reader\n");
        return 1;
    }
    std::vector<char> buffer(static_cast<size_t>(piece));
    rusage before{};
    rusage after{};
    // Usage and the clock are sampled only around the read loop, so creating and opening the
    // streams is not counted.
    getrusage(RUSAGE_SELF, &before);
    auto start = std::chrono::steady_clock::now();
    long long total = 0;
    int32_t n;
    // The loop stops on 0 at the end of the data or on a negative error code, and n keeps that
    // last value for the check below.
    while ((n = ek_stream_gzindex_read(gz, buffer.data(), piece)) > 0)
        total += n;
    auto end = std::chrono::steady_clock::now();
    getrusage(RUSAGE_SELF, &after);
    if (n < 0) {
        std::fprintf(stderr, "c_pieces: read failed: %d\n", n);
        return 1;
    }
    // Prints wall seconds, then user and system CPU seconds and minor page faults as differences
    // across the loop, then the total bytes read.
    std::printf("%.4f %.3f %.3f %ld %lld\n", std::chrono::duration<double>(end - start).count(),
                seconds(after.ru_utime) - seconds(before.ru_utime),
                seconds(after.ru_stime) - seconds(before.ru_stime),
                after.ru_minflt - before.ru_minflt, total);
    (void)ek_stream_gzindex_close(gz);
    ek_stream_gzindex_delete(&gz);
    (void)ek_stream_os_close(file);
    ek_stream_os_delete(&file);
    return 0;
}
