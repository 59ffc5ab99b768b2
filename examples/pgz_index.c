/* pgz_index IN OUT.gz OUT.ekidx OFFSET COUNT SLICE: compresses IN into
 * OUT.gz on every core and has the writer save the index of what it wrote
 * in OUT.ekidx; then reads the COUNT bytes at the uncompressed OFFSET of
 * OUT.gz through that index into SLICE.
 *
 * The parallel writer's blocks end on byte boundaries with their 32 KiB
 * dictionary at hand, so it records index points as it goes and writes the
 * index at close, in the seekable reader's format: the file is readable from
 * any offset (and on every core) without an indexing pass. */
#include <stdio.h>
#include <stdlib.h>

#include "ek.h"

/* Compresses source into target and writes the index of the member to index. */
static int32_t compress_with_index(ek_stream *source, ek_stream *target, ek_stream *index) {
    ek_stream *pgz = ek_stream_pgz_create(NULL); /* one thread per online CPU */
    int32_t rc = pgz ? EK_OK : EK_MEM_ERROR;
    /* A point every 256 KiB of input (1 MiB unless set). */
    if (rc == EK_OK)
        rc = ek_stream_pgz_set_prop_int64(pgz, EK_STREAM_PROP_INDEX_SPACING, 256 * 1024);
    if (rc == EK_OK)
        rc = ek_stream_pgz_set_index_target(pgz, index); /* before open */
    if (rc == EK_OK)
        rc = ek_stream_pgz_open(pgz, NULL, EK_OPEN_MODE_WRITE);
    if (rc == EK_OK) {
        ek_stream_set_base(pgz, target);
        rc = ek_stream_copy_to_end(pgz, source);
        /* Writes the trailer to target, then the index to index. */
        const int32_t closed = ek_stream_pgz_close(pgz);
        if (rc == EK_OK)
            rc = closed;
    }
    ek_stream_pgz_delete(&pgz);
    return rc;
}

/* Writes count bytes at offset of the gzip file in file to slice. */
static int32_t read_at(ek_stream *file, ek_stream *index, int64_t offset, int64_t count,
                       ek_stream *slice) {
    ek_stream *gz = ek_stream_gzindex_create(NULL);
    int32_t rc = gz ? EK_OK : EK_MEM_ERROR;
    if (rc == EK_OK) {
        ek_stream_set_base(gz, file);
        rc = ek_stream_gzindex_open(gz, NULL, EK_OPEN_MODE_READ);
    }
    if (rc == EK_OK)
        rc = ek_stream_gzindex_import(gz, index); /* no pass over the file */
    if (rc == EK_OK)
        rc = ek_stream_gzindex_seek(gz, offset, EK_SEEK_SET);
    while (rc == EK_OK && count > 0) {
        char buffer[65536];
        const int32_t want =
            count < (int64_t)sizeof buffer ? (int32_t)count : (int32_t)sizeof buffer;
        const int32_t got = ek_stream_gzindex_read(gz, buffer, want);
        if (got < 0)
            rc = got;
        else if (got == 0)
            break; /* the data ended */
        else if (ek_stream_write(slice, buffer, got) != got)
            rc = EK_WRITE_ERROR;
        else
            count -= got;
    }
    (void)ek_stream_gzindex_close(gz);
    ek_stream_gzindex_delete(&gz);
    return rc;
}

int main(int argc, char **argv) {
    if (argc != 7) {
        fprintf(stderr, "usage: %s IN OUT.gz OUT.ekidx OFFSET COUNT SLICE\n", argv[0]);
        return 2;
    }
    ek_stream *source = ek_stream_os_create(NULL);
    ek_stream *target = ek_stream_os_create(NULL);
    ek_stream *index = ek_stream_os_create(NULL);
    ek_stream *slice = ek_stream_os_create(NULL);
    int32_t rc = source && target && index && slice ? EK_OK : EK_MEM_ERROR;

    const int32_t create = EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE;
    if (rc == EK_OK)
        rc = ek_stream_os_open(source, argv[1], EK_OPEN_MODE_READ);
    if (rc == EK_OK)
        rc = ek_stream_os_open(target, argv[2], create);
    if (rc == EK_OK)
        rc = ek_stream_os_open(index, argv[3], create);
    if (rc == EK_OK)
        rc = compress_with_index(source, target, index);
    /* Both files complete on disk before they are read back. */
    int32_t closed = ek_stream_os_close(target);
    if (rc == EK_OK)
        rc = closed;
    closed = ek_stream_os_close(index);
    if (rc == EK_OK)
        rc = closed;

    if (rc == EK_OK)
        rc = ek_stream_os_open(target, argv[2], EK_OPEN_MODE_READ);
    if (rc == EK_OK)
        rc = ek_stream_os_open(index, argv[3], EK_OPEN_MODE_READ);
    if (rc == EK_OK)
        rc = ek_stream_os_open(slice, argv[6], create);
    if (rc == EK_OK)
        rc = read_at(target, index, atoll(argv[4]), atoll(argv[5]), slice);
    closed = ek_stream_os_close(slice);
    if (rc == EK_OK)
        rc = closed;
    (void)ek_stream_os_close(index);
    (void)ek_stream_os_close(target);
    (void)ek_stream_os_close(source);
    ek_stream_os_delete(&slice);
    ek_stream_os_delete(&index);
    ek_stream_os_delete(&target);
    ek_stream_os_delete(&source);

    if (rc != EK_OK) {
        fprintf(stderr, "pgz_index: %s (%d)\n", ek_status_string(rc), (int)rc);
        return 1;
    }
    return 0;
}
