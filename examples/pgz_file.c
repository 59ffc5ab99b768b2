/* pgz_file IN OUT.gz [THREADS]: compresses IN at level 9 into the gzip file
 * OUT.gz on every core (or on THREADS threads) with the parallel gzip writer.
 *
 * The writer cuts the input into blocks, deflates them on worker threads and
 * writes them to its base, in order, from the caller's thread: with zlib as
 * one ordinary gzip member; where the example is built with libek_libdeflate
 * (EK_EXAMPLE_LIBDEFLATE), with libdeflate, several times faster at about
 * the size of pigz -9, each block a gzip member of its own, which every gzip
 * reader reads. Close finishes the output and joins the workers. */
#include <stdio.h>
#include <stdlib.h>

#include "ek.h"
#ifdef EK_EXAMPLE_LIBDEFLATE
#include "ek/ek_pgz_libdeflate.h"
#endif

int main(int argc, char **argv) {
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: %s IN OUT.gz [THREADS]\n", argv[0]);
        return 2;
    }
    ek_stream *source = ek_stream_os_create(NULL);
    ek_stream *target = ek_stream_os_create(NULL);
    ek_stream *gz = ek_stream_pgz_create(NULL); /* one thread per online CPU */
    int32_t rc = source && target && gz ? EK_OK : EK_MEM_ERROR;

    /* Settings are checked at once and take effect at open. */
    if (rc == EK_OK)
        rc = ek_stream_pgz_set_prop_int64(gz, EK_STREAM_PROP_COMPRESS_LEVEL, 9);
    if (rc == EK_OK && argc == 4)
        rc = ek_stream_pgz_set_prop_int64(gz, EK_STREAM_PROP_THREADS, atoll(argv[3]));
#ifdef EK_EXAMPLE_LIBDEFLATE
    /* libdeflate cannot continue one member: every block is a member. */
    if (rc == EK_OK)
        rc = ek_stream_pgz_set_compressor(gz, ek_pgz_compressor_libdeflate());
    if (rc == EK_OK)
        rc = ek_stream_pgz_set_prop_int64(gz, EK_STREAM_PROP_MEMBERS, EK_PGZ_INDEPENDENT);
#endif
    if (rc == EK_OK)
        rc = ek_stream_os_open(source, argv[1], EK_OPEN_MODE_READ);
    if (rc == EK_OK)
        rc = ek_stream_os_open(target, argv[2], EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE);
    if (rc == EK_OK)
        rc = ek_stream_pgz_open(gz, NULL, EK_OPEN_MODE_WRITE); /* starts the workers */
    if (rc == EK_OK) {
        ek_stream_set_base(gz, target);
        rc = ek_stream_copy_to_end(gz, source);
        /* Writes the last block and the trailer, then joins the workers. */
        const int32_t closed = ek_stream_pgz_close(gz);
        if (rc == EK_OK)
            rc = closed;
    }
    const int32_t closed = ek_stream_os_close(target);
    if (rc == EK_OK)
        rc = closed;
    (void)ek_stream_os_close(source);
    ek_stream_pgz_delete(&gz);
    ek_stream_os_delete(&target);
    ek_stream_os_delete(&source);

    if (rc != EK_OK) {
        fprintf(stderr, "pgz_file: %s (%d)\n", ek_status_string(rc), (int)rc);
        return 1;
    }
    return 0;
}
