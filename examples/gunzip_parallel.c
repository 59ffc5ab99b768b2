/* gunzip_parallel FILE.gz OUT [FILE.ekidx]: extracts FILE.gz into OUT on
 * every core with the seekable gzip reader.
 *
 * The reader decodes on several threads once its index is complete: with
 * FILE.ekidx (saved by gzindex_random or written by pgz_index) it imports
 * that index; without one it builds its own first, in one pass on the
 * caller's thread. Worker threads then decode the spans between checkpoints
 * ahead of the caller, each checked against the CRC-32 the index holds for
 * it, and the bytes come out in order, the same for any thread count.
 *
 * Built with EK_EXAMPLE_ISAL, the workers decode with ISA-L (library
 * ek_isal) instead of zlib. */
#include <stdio.h>
#include <unistd.h>

#include "ek.h"
#ifdef EK_EXAMPLE_ISAL
#include "ek/ek_gzindex_isal.h"
#endif

int main(int argc, char **argv) {
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: %s FILE.gz OUT [FILE.ekidx]\n", argv[0]);
        return 2;
    }
    ek_stream *file = ek_stream_os_create(NULL);
    ek_stream *target = ek_stream_os_create(NULL);
    ek_stream *gz = ek_stream_gzindex_create(NULL);
    int32_t rc = file && target && gz ? EK_OK : EK_MEM_ERROR;

    /* One thread per online CPU (1 to 256); the workers start at open. */
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    if (cores < 1)
        cores = 1;
    if (cores > 256)
        cores = 256;
    if (rc == EK_OK)
        rc = ek_stream_gzindex_set_prop_int64(gz, EK_STREAM_PROP_THREADS, cores);
    /* The spans an index built here will have: the smaller, the more spans
     * to share out (an imported index brings its own). */
    if (rc == EK_OK)
        rc = ek_stream_gzindex_set_prop_int64(gz, EK_STREAM_PROP_INDEX_SPACING, 256 * 1024);
#ifdef EK_EXAMPLE_ISAL
    if (rc == EK_OK)
        rc = ek_stream_gzindex_set_decoder(gz, ek_gzindex_decoder_isal());
#endif
    if (rc == EK_OK)
        rc = ek_stream_os_open(file, argv[1], EK_OPEN_MODE_READ);
    if (rc == EK_OK)
        rc = ek_stream_os_open(target, argv[2], EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE);
    if (rc == EK_OK) {
        ek_stream_set_base(gz, file); /* borrowed: gz reads from file */
        rc = ek_stream_gzindex_open(gz, NULL, EK_OPEN_MODE_READ);
    }
    if (rc == EK_OK && argc == 4) {
        ek_stream *index = ek_stream_os_create(NULL);
        rc = index ? ek_stream_os_open(index, argv[3], EK_OPEN_MODE_READ) : EK_MEM_ERROR;
        if (rc == EK_OK)
            rc = ek_stream_gzindex_import(gz, index); /* the index is complete */
        (void)ek_stream_os_close(index);
        ek_stream_os_delete(&index);
    } else if (rc == EK_OK) {
        rc = ek_stream_gzindex_build(gz); /* completes the index; stays at 0 */
    }
    if (rc == EK_OK) {
        rc = ek_stream_copy_to_end(target, gz);
        /* Close reports a failure met while reading (corrupt data). */
        const int32_t closed = ek_stream_gzindex_close(gz);
        if (rc == EK_OK)
            rc = closed;
    }
    const int32_t closed = ek_stream_os_close(target);
    if (rc == EK_OK)
        rc = closed;
    (void)ek_stream_gzindex_close(gz);
    (void)ek_stream_os_close(file);
    ek_stream_gzindex_delete(&gz);
    ek_stream_os_delete(&target);
    ek_stream_os_delete(&file);

    if (rc != EK_OK) {
        fprintf(stderr, "gunzip_parallel: %s (%d)\n", ek_status_string(rc), (int)rc);
        return 1;
    }
    return 0;
}
