/* gzip_file IN OUT.gz: compresses the file IN into the gzip file OUT.gz.
 *
 * A deflate stream with window bits 31 (the gzip format) is stacked on the
 * file stream of OUT.gz: what is written into it reaches the file
 * compressed. The copy reads IN to its end and writes it into the stack. */
#include <stdio.h>

#include "ek.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s IN OUT.gz\n", argv[0]);
        return 2;
    }
    ek_stream *source = ek_stream_os_create(NULL);
    ek_stream *target = ek_stream_os_create(NULL);
    ek_stream *gz = ek_stream_zlib_create(NULL);
    int32_t rc = source && target && gz ? EK_OK : EK_MEM_ERROR;

    /* Level and window bits are checked when the stream opens. */
    if (rc == EK_OK)
        rc = ek_stream_zlib_set_prop_int64(gz, EK_STREAM_PROP_COMPRESS_WINDOW, 31);
    if (rc == EK_OK)
        rc = ek_stream_zlib_set_prop_int64(gz, EK_STREAM_PROP_COMPRESS_LEVEL, 9);
    if (rc == EK_OK)
        rc = ek_stream_os_open(source, argv[1], EK_OPEN_MODE_READ);
    if (rc == EK_OK)
        rc = ek_stream_os_open(target, argv[2], EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE);
    if (rc == EK_OK)
        rc = ek_stream_zlib_open(gz, NULL, EK_OPEN_MODE_WRITE);
    if (rc == EK_OK) {
        ek_stream_set_base(gz, target); /* borrowed: gz writes into target */
        rc = ek_stream_copy_to_end(gz, source);
        /* Close writes the compressed tail and the gzip trailer. */
        const int32_t closed = ek_stream_zlib_close(gz);
        if (rc == EK_OK)
            rc = closed;
    }
    /* The upper stream is closed first, then its base. */
    const int32_t closed = ek_stream_os_close(target);
    if (rc == EK_OK)
        rc = closed;
    (void)ek_stream_os_close(source);
    ek_stream_zlib_delete(&gz);
    ek_stream_os_delete(&target);
    ek_stream_os_delete(&source);

    if (rc != EK_OK) {
        fprintf(stderr, "gzip_file: %s (%d)\n", ek_status_string(rc), (int)rc);
        return 1;
    }
    return 0;
}
