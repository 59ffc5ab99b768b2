// Reads a compressed file through a stream stack and writes what it gives to
// a file, the way the tool extracts: a file stream below, the ISA-L stream or
// the deflate stream above it, ek_stream_copy_to_end into a file stream.
// bench/isal/run.sh times it against the bare zlib loop and the programs.
//
// Usage: isal_read isal|zlib SOURCE TARGET
#include <cstdio>
#include <cstring>

#include "ek/ek_stream_isal.h"
#include "ek/ek_stream_os.h"
#include "ek/ek_stream_zlib.h"

int main(int argc, char **argv) {
    if (argc != 4 || (std::strcmp(argv[1], "isal") != 0 && std::strcmp(argv[1], "zlib") != 0)) {
        std::fprintf(stderr, "usage: isal_read isal|zlib SOURCE TARGET\n");
        return 2;
    }
    const bool isal = std::strcmp(argv[1], "isal") == 0;
    ek_stream *source = ek_stream_os_create(nullptr);
    ek_stream *target = ek_stream_os_create(nullptr);
    ek_stream *reader = isal ? ek_stream_isal_create(nullptr) : ek_stream_zlib_create(nullptr);
    if (source == nullptr || target == nullptr || reader == nullptr)
        return 1;
    int status = 1;
    if (ek_stream_os_open(source, argv[2], EK_OPEN_MODE_READ) == EK_OK &&
        ek_stream_os_open(target, argv[3], EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE) == EK_OK &&
        ek_stream_set_prop_int64(reader, EK_STREAM_PROP_COMPRESS_WINDOW, 31) == EK_OK &&
        ek_stream_open(reader, nullptr, EK_OPEN_MODE_READ) == EK_OK &&
        ek_stream_set_base(reader, source) == EK_OK) {
        const int32_t copied = ek_stream_copy_to_end(target, reader);
        const int32_t closed = ek_stream_close(reader);
        status = copied == EK_OK && closed == EK_OK ? 0 : 1;
        if (status != 0)
            std::fprintf(stderr, "isal_read: %s failed (%d)\n", argv[2], ek_stream_error(reader));
    } else {
        std::fprintf(stderr, "isal_read: cannot open %s or %s\n", argv[2], argv[3]);
    }
    if (ek_stream_os_close(target) != EK_OK)
        status = 1;
    ek_stream_os_close(source);
    ek_stream_delete(&reader);
    ek_stream_os_delete(&source);
    ek_stream_os_delete(&target);
    return status;
}
