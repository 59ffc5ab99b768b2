/*
 * gzfile_random: gzip a file by path with its index beside it, then read a
 * slice at any offset through that index.
 *
 *   gzfile_random IN OUT.gz OFFSET LENGTH SLICE
 *
 * writes IN compressed to OUT.gz (and its index OUT.gz.ekidx), then the LENGTH bytes
 * at uncompressed OFFSET of OUT.gz to SLICE.
 */
#include <stdio.h>
#include <stdlib.h>

#include "ek.h"

static int fail(ek_gzfile *f, const char *what) {
    int32_t status = 0;
    fprintf(stderr, "gzfile_random: %s: %s\n", what, ek_gzfile_error(f, &status));
    (void)ek_gzfile_close(f);
    return 1;
}

int main(int argc, char **argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: %s IN OUT.gz OFFSET LENGTH SLICE\n", argv[0]);
        return 2;
    }
    const long long offset = atoll(argv[3]);
    const int length = atoi(argv[4]);
    char buffer[65536];

    /* Write: level 6 on every core, the index written beside the file. */
    ek_gzfile_options options;
    ek_gzfile_options_init(&options);
    options.index = 1;
    ek_gzfile *out = NULL;
    if (ek_gzfile_open(argv[2], "w6", &options, &out) != EK_OK)
        return fail(out, "open for writing");
    FILE *in = fopen(argv[1], "rb");
    if (in == NULL)
        return fail(out, "open the input");
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, in)) > 0)
        if (ek_gzfile_write(out, buffer, (int32_t)got) != (int32_t)got)
            break;
    fclose(in);
    if (ek_gzfile_close(out) != EK_OK) /* finishes the file and its index */
        return 1;

    /* Random read: the index beside the file is used when it fits. */
    ek_gzfile *gz = NULL;
    if (ek_gzfile_open(argv[2], "r", NULL, &gz) != EK_OK)
        return fail(gz, "open for reading");
    if (length < 0 || length > (int)sizeof buffer ||
        ek_gzfile_seek(gz, offset, EK_SEEK_SET) != EK_OK)
        return fail(gz, "seek");
    const int32_t n = ek_gzfile_read(gz, buffer, length);
    if (n < 0)
        return fail(gz, "read");
    int32_t used = 0;
    fprintf(stderr, "gzfile_random: %s\n", ek_gzfile_index_note(gz, &used));
    (void)ek_gzfile_close(gz);
    if (used != EK_OK)
        return 1; /* the index should have been used */
    FILE *slice = fopen(argv[5], "wb");
    if (slice == NULL || fwrite(buffer, 1, (size_t)n, slice) != (size_t)n || fclose(slice) != 0)
        return 1;
    return 0;
}
