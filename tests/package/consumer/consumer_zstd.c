/* Writes argv[1] as a Zstandard frame through the zstd module stacked on a
 * file stream. Exit 0 when every step succeeded. */
#include <stdio.h>
#include <string.h>

#include "ek.h"

int main(int argc, char **argv) {
    static const char text[] = "ek zstd consumer: some text, some text, some text\n";
    if (argc != 2)
        return 2;
    ek_stream *file = ek_stream_os_create(NULL), *zs = ek_stream_zstd_create(NULL);
    /* Stays EK_MEM_ERROR when either create fails, so the program exits 1. */
    int32_t rc = EK_MEM_ERROR;
    if (file && zs) {
        rc = ek_stream_os_open(file, argv[1], EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE);
        if (rc == EK_OK)
            rc = ek_stream_zstd_open(zs, NULL, EK_OPEN_MODE_WRITE);
        if (rc == EK_OK) {
            /* Stacking after both opens sends each compressed byte through the zstd stream into
               the file. */
            ek_stream_set_base(zs, file);
            if (ek_stream_write(zs, text, (int32_t)strlen(text)) != (int32_t)strlen(text))
                rc = EK_WRITE_ERROR;
            /* The zstd stream is closed before the file it writes into, and its failure counts
               only when no earlier step failed. */
            if (ek_stream_zstd_close(zs) != EK_OK && rc == EK_OK)
                rc = EK_CLOSE_ERROR;
        }
        /* Later failures never overwrite an earlier status, so rc keeps the first one. */
        if (ek_stream_os_close(file) != EK_OK && rc == EK_OK)
            rc = EK_CLOSE_ERROR;
    }
    ek_stream_zstd_delete(&zs);
    ek_stream_os_delete(&file);
    printf("zstd consumer: %s\n", ek_status_string(rc));
    return rc == EK_OK ? 0 : 1;
}
