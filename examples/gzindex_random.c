/* gzindex_random index FILE.gz FILE.ekidx
 * gzindex_random read FILE.gz FILE.ekidx OFFSET COUNT OUT
 *
 * Random access into a gzip file with a saved index. The first form reads
 * FILE.gz once, to its end, and saves the index of checkpoints it built in
 * FILE.ekidx. The second loads that index instead of reading the file again,
 * seeks to the uncompressed OFFSET and writes the COUNT bytes there to OUT
 * (fewer when the data ends first): the seek decodes from the nearest
 * checkpoint only, whatever the size of the file. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ek.h"

int main(int argc, char **argv) {
    const int indexing = argc == 4 && strcmp(argv[1], "index") == 0;
    const int reading = argc == 7 && strcmp(argv[1], "read") == 0;
    if (!indexing && !reading) {
        fprintf(stderr, "usage: %s index FILE.gz FILE.ekidx\n", argv[0]);
        fprintf(stderr, "       %s read FILE.gz FILE.ekidx OFFSET COUNT OUT\n", argv[0]);
        return 2;
    }
    ek_stream *file = ek_stream_os_create(NULL);
    ek_stream *index = ek_stream_os_create(NULL);
    ek_stream *out = ek_stream_os_create(NULL);
    ek_stream *gz = ek_stream_gzindex_create(NULL);
    int32_t rc = file && index && out && gz ? EK_OK : EK_MEM_ERROR;

    /* A checkpoint every 128 KiB of output (1 MiB unless set): a seek
     * decodes at most that much to reach its offset, for a larger index. */
    if (rc == EK_OK)
        rc = ek_stream_gzindex_set_prop_int64(gz, EK_STREAM_PROP_INDEX_SPACING, 128 * 1024);
    /* The reader's base must seek and tell: a file stream does. */
    if (rc == EK_OK)
        rc = ek_stream_os_open(file, argv[2], EK_OPEN_MODE_READ);
    if (rc == EK_OK) {
        ek_stream_set_base(gz, file); /* borrowed: gz reads from file */
        rc = ek_stream_gzindex_open(gz, NULL, EK_OPEN_MODE_READ);
    }
    if (rc == EK_OK && indexing) {
        rc = ek_stream_os_open(index, argv[3], EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE);
        /* Export reads the file to its end first (as ek_stream_gzindex_build
         * does), then writes the index in the library's own format. */
        if (rc == EK_OK)
            rc = ek_stream_gzindex_export(gz, index, EK_GZINDEX_FORMAT_EK);
        const int32_t closed = ek_stream_os_close(index);
        if (rc == EK_OK)
            rc = closed;
    }
    if (rc == EK_OK && reading) {
        const int64_t offset = atoll(argv[4]);
        int64_t left = atoll(argv[5]);
        rc = ek_stream_os_open(index, argv[3], EK_OPEN_MODE_READ);
        /* Import refuses an index made for another file (EK_EXIST_ERROR). */
        if (rc == EK_OK)
            rc = ek_stream_gzindex_import(gz, index);
        (void)ek_stream_os_close(index);
        if (rc == EK_OK)
            rc = ek_stream_gzindex_seek(gz, offset, EK_SEEK_SET);
        if (rc == EK_OK)
            rc = ek_stream_os_open(out, argv[6], EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE);
        while (rc == EK_OK && left > 0) {
            char buffer[65536];
            const int32_t want =
                left < (int64_t)sizeof buffer ? (int32_t)left : (int32_t)sizeof buffer;
            const int32_t got = ek_stream_gzindex_read(gz, buffer, want);
            if (got < 0)
                rc = got; /* EK_DATA_ERROR: corrupt data or a checksum mismatch */
            else if (got == 0)
                break; /* the data ended */
            else if (ek_stream_os_write(out, buffer, got) != got)
                rc = EK_WRITE_ERROR;
            else
                left -= got;
        }
        const int32_t closed = ek_stream_os_close(out);
        if (rc == EK_OK)
            rc = closed;
    }
    /* The reader first, then its base. */
    (void)ek_stream_gzindex_close(gz);
    (void)ek_stream_os_close(file);
    ek_stream_gzindex_delete(&gz);
    ek_stream_os_delete(&out);
    ek_stream_os_delete(&index);
    ek_stream_os_delete(&file);

    if (rc != EK_OK) {
        fprintf(stderr, "gzindex_random: %s (%d)\n", ek_status_string(rc), (int)rc);
        return 1;
    }
    return 0;
}
