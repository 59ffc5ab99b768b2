/* gunzip_file IN.gz OUT: extracts the gzip file IN.gz into OUT.
 *
 * Built with EK_EXAMPLE_ISAL, it reads through the ISA-L reader of the
 * library ek_isal, which reads every member of the file; otherwise through
 * the deflate stream, which reads the first member. Only the create call
 * differs: the rest goes through the generic stream functions. */
#include <stdio.h>

#include "ek.h"
#ifdef EK_EXAMPLE_ISAL
#include "ek/ek_stream_isal.h"
#endif

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s IN.gz OUT\n", argv[0]);
        return 2;
    }
    ek_stream *source = ek_stream_os_create(NULL);
    ek_stream *target = ek_stream_os_create(NULL);
#ifdef EK_EXAMPLE_ISAL
    ek_stream *gz = ek_stream_isal_create(NULL);
#else
    ek_stream *gz = ek_stream_zlib_create(NULL);
#endif
    int32_t rc = source && target && gz ? EK_OK : EK_MEM_ERROR;

    /* Window bits 31: gzip framing, for either reader. */
    if (rc == EK_OK)
        rc = ek_stream_set_prop_int64(gz, EK_STREAM_PROP_COMPRESS_WINDOW, 31);
    if (rc == EK_OK)
        rc = ek_stream_os_open(source, argv[1], EK_OPEN_MODE_READ);
    if (rc == EK_OK)
        rc = ek_stream_os_open(target, argv[2], EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE);
    if (rc == EK_OK)
        rc = ek_stream_open(gz, NULL, EK_OPEN_MODE_READ);
    if (rc == EK_OK) {
        ek_stream_set_base(gz, source); /* borrowed: gz reads from source */
        rc = ek_stream_copy_to_end(target, gz);
        if (rc != EK_OK)
            fprintf(stderr, "gunzip_file: the reader's own code: %d\n", (int)ek_stream_error(gz));
        /* Close reports a failure met while reading (a truncated file). */
        const int32_t closed = ek_stream_close(gz);
        if (rc == EK_OK)
            rc = closed;
    }
    const int32_t closed = ek_stream_os_close(target);
    if (rc == EK_OK)
        rc = closed;
    (void)ek_stream_os_close(source);
    ek_stream_delete(&gz);
    ek_stream_os_delete(&target);
    ek_stream_os_delete(&source);

    if (rc != EK_OK) {
        fprintf(stderr, "gunzip_file: %s (%d)\n", ek_status_string(rc), (int)rc);
        return 1;
    }
    return 0;
}
