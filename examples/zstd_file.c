/* zstd_file IN OUT.zst: compresses the file IN into the Zstandard file
 * OUT.zst.
 *
 * The Zstandard stream is not in libek: it ships as the object
 * ek_stream_zstd.o (CMake target ek::zstd, pkg-config ek-zstd), linked beside
 * libek and libzstd. It is used like any other compressing stream. */
#include <stdio.h>

#include "ek.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s IN OUT.zst\n", argv[0]);
        return 2;
    }
    ek_stream *source = ek_stream_os_create(NULL);
    ek_stream *target = ek_stream_os_create(NULL);
    ek_stream *zst = ek_stream_zstd_create(NULL);
    int32_t rc = source && target && zst ? EK_OK : EK_MEM_ERROR;

    /* Level 19 of libzstd's 1 to 22; used at the next open for writing. */
    if (rc == EK_OK)
        rc = ek_stream_zstd_set_prop_int64(zst, EK_STREAM_PROP_COMPRESS_LEVEL, 19);
    if (rc == EK_OK)
        rc = ek_stream_os_open(source, argv[1], EK_OPEN_MODE_READ);
    if (rc == EK_OK)
        rc = ek_stream_os_open(target, argv[2], EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE);
    if (rc == EK_OK)
        rc = ek_stream_zstd_open(zst, NULL, EK_OPEN_MODE_WRITE);
    if (rc == EK_OK) {
        ek_stream_set_base(zst, target);
        rc = ek_stream_copy_to_end(zst, source);
        /* Close ends the frame (with its checksum) and writes the tail. */
        const int32_t closed = ek_stream_zstd_close(zst);
        if (rc == EK_OK)
            rc = closed;
    }
    const int32_t closed = ek_stream_os_close(target);
    if (rc == EK_OK)
        rc = closed;
    (void)ek_stream_os_close(source);
    ek_stream_zstd_delete(&zst);
    ek_stream_os_delete(&target);
    ek_stream_os_delete(&source);

    if (rc != EK_OK) {
        fprintf(stderr, "zstd_file: %s (%d)\n", ek_status_string(rc), (int)rc);
        return 1;
    }
    return 0;
}
