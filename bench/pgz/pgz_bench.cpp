// Compresses one file to a gzip file the way a library user stacks streams:
// a file stream copied (16 KiB pieces) into a compressing stream whose base
// is another file stream. bench/pgz/run.sh times it against pigz and the
// bare zlib loop.
//
// Usage: pgz_bench pgz LEVEL THREADS SOURCE TARGET   the parallel gzip writer
//        pgz_bench zlib LEVEL SOURCE TARGET          the deflate stream (gzip)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ek/ek_stream_os.h"
#include "ek/ek_stream_pgz.h"
#include "ek/ek_stream_zlib.h"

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

}  // namespace

int main(int argc, char **argv) {
    const bool pgz = argc == 6 && std::strcmp(argv[1], "pgz") == 0;
    const bool zlib = argc == 5 && std::strcmp(argv[1], "zlib") == 0;
    if (!pgz && !zlib) {
        std::fprintf(stderr,
                     "usage: pgz_bench pgz LEVEL THREADS SOURCE TARGET\n"
                     "       pgz_bench zlib LEVEL SOURCE TARGET\n");
        return 2;
    }
    const long level = std::strtol(argv[2], nullptr, 10);
    ek_stream *packer = nullptr;
    if (pgz) {
        packer = ek_stream_pgz_create(nullptr);
        ek_stream_pgz_set_prop_int64(packer, EK_STREAM_PROP_THREADS,
                                     std::strtol(argv[3], nullptr, 10));
    } else {
        packer = ek_stream_zlib_create(nullptr);
        ek_stream_zlib_set_prop_int64(packer, EK_STREAM_PROP_COMPRESS_WINDOW, 31);
    }
    if (ek_stream_set_prop_int64(packer, EK_STREAM_PROP_COMPRESS_LEVEL, level) != EK_OK) {
        std::fprintf(stderr, "pgz_bench: bad level %ld\n", level);
        return 2;
    }
    const int status = run(packer, argv[argc - 2], argv[argc - 1]);
    ek_stream_delete(&packer);
    if (status != 0)
        std::fprintf(stderr, "pgz_bench: failed\n");
    return status;
}
