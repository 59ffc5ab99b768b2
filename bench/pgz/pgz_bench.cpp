// Compresses one file to a gzip file the way a library user stacks streams:
// a file stream copied (16 KiB pieces) into a compressing stream whose base
// is another file stream. bench/pgz/run.sh times it against pigz and the
// bare zlib loop, bench/pgz/compressors.sh its compressor tables and
// framings against igzip, pigz and bgzip.
//
// Usage: pgz_bench pgz LEVEL THREADS SOURCE TARGET [TABLE [MEMBERS]]
//            the parallel gzip writer; TABLE zlib (default), isal or
//            libdeflate (where built); MEMBERS one (default), indep or bgzf
//        pgz_bench zlib LEVEL SOURCE TARGET   the deflate stream (gzip)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ek/ek_pgz_compressor.h"
#include "ek/ek_stream_os.h"
#include "ek/ek_stream_pgz.h"
#include "ek/ek_stream_zlib.h"
#ifdef EK_HAVE_ISAL
#include "ek/ek_pgz_isal.h"
#endif
#ifdef EK_HAVE_LIBDEFLATE
#include "ek/ek_pgz_libdeflate.h"
#endif

namespace {

int run(ek_stream *packer, const char *source, const char *target) {
    ek_stream *in = ek_stream_os_create(nullptr);
    ek_stream *out = ek_stream_os_create(nullptr);
    int status = 1;
    if (ek_stream_os_open(in, source, EK_OPEN_MODE_READ) == EK_OK &&
        ek_stream_os_open(out, target, EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE) == EK_OK &&
        ek_stream_open(packer, nullptr, EK_OPEN_MODE_WRITE) == EK_OK) {
        ek_stream_set_base(packer, out);
        const bool copied = ek_stream_copy_to_end(packer, in) == EK_OK;
        const bool closed = ek_stream_close(packer) == EK_OK;
        status = copied && closed ? 0 : 1;
    }
    const bool out_closed = ek_stream_os_close(out) == EK_OK;
    ek_stream_os_close(in);
    ek_stream_os_delete(&in);
    ek_stream_os_delete(&out);
    return out_closed ? status : 1;
}

// The table named, or null when it is not built here.
const ek_pgz_compressor *table_named(const char *name) {
    if (std::strcmp(name, "zlib") == 0)
        return ek_pgz_compressor_zlib();
#ifdef EK_HAVE_ISAL
    if (std::strcmp(name, "isal") == 0)
        return ek_pgz_compressor_isal();
#endif
#ifdef EK_HAVE_LIBDEFLATE
    if (std::strcmp(name, "libdeflate") == 0)
        return ek_pgz_compressor_libdeflate();
#endif
    return nullptr;
}

int64_t members_named(const char *name) {
    if (std::strcmp(name, "indep") == 0)
        return EK_PGZ_INDEPENDENT;
    if (std::strcmp(name, "bgzf") == 0)
        return EK_PGZ_BGZF;
    return std::strcmp(name, "one") == 0 ? EK_PGZ_ONE_MEMBER : -1;
}

}  // namespace

int main(int argc, char **argv) {
    const bool pgz = argc >= 6 && argc <= 8 && std::strcmp(argv[1], "pgz") == 0;
    const bool zlib = argc == 5 && std::strcmp(argv[1], "zlib") == 0;
    if (!pgz && !zlib) {
        std::fprintf(stderr,
                     "usage: pgz_bench pgz LEVEL THREADS SOURCE TARGET [TABLE [MEMBERS]]\n"
                     "       pgz_bench zlib LEVEL SOURCE TARGET\n");
        return 2;
    }
    const long level = std::strtol(argv[2], nullptr, 10);
    ek_stream *packer = nullptr;
    if (pgz) {
        packer = ek_stream_pgz_create(nullptr);
        ek_stream_pgz_set_prop_int64(packer, EK_STREAM_PROP_THREADS,
                                     std::strtol(argv[3], nullptr, 10));
        // PGZ_BENCH_BLOCK: the block size, when not the writer's default.
        if (const char *block = std::getenv("PGZ_BENCH_BLOCK"))
            ek_stream_pgz_set_prop_int64(packer, EK_STREAM_PROP_BLOCK_SIZE,
                                         std::strtol(block, nullptr, 10));
        const ek_pgz_compressor *table = table_named(argc > 6 ? argv[6] : "zlib");
        const int64_t members = members_named(argc > 7 ? argv[7] : "one");
        if (table == nullptr || members < 0 ||
            ek_stream_pgz_set_compressor(packer, table) != EK_OK ||
            ek_stream_pgz_set_prop_int64(packer, EK_STREAM_PROP_MEMBERS, members) != EK_OK) {
            std::fprintf(stderr, "pgz_bench: no such table or framing here\n");
            return 2;
        }
    } else {
        packer = ek_stream_zlib_create(nullptr);
        ek_stream_zlib_set_prop_int64(packer, EK_STREAM_PROP_COMPRESS_WINDOW, 31);
    }
    if (ek_stream_set_prop_int64(packer, EK_STREAM_PROP_COMPRESS_LEVEL, level) != EK_OK) {
        std::fprintf(stderr, "pgz_bench: bad level %ld\n", level);
        return 2;
    }
    const int status = run(packer, argv[pgz ? 4 : 3], argv[pgz ? 5 : 4]);
    ek_stream_delete(&packer);
    if (status != 0)
        std::fprintf(stderr, "pgz_bench: failed\n");
    return status;
}
