/* Writes argv[1] as gzip through a deflate stream stacked on a file stream,
 * reads it back through the same stack and compares. Exit 0 when equal. */
#include <stdio.h>
#include <string.h>

#include "ek.h"

/* Returns the first failing status: a short write becomes EK_WRITE_ERROR, and a close failure only
   replaces EK_OK, so an earlier cause is kept. */
static int32_t write_gzip(const char *path, const char *data, int32_t size) {
    /* If either create fails, the status stays EK_MEM_ERROR and both delete calls still run. */
    ek_stream *file = ek_stream_os_create(NULL), *gz = ek_stream_zlib_create(NULL);
    int32_t rc = EK_MEM_ERROR;
    if (file && gz) {
        /* The window property is set before the stream is opened, here and in read_gzip, so that
           the open uses it. */
        ek_stream_zlib_set_prop_int64(gz, EK_STREAM_PROP_COMPRESS_WINDOW, 31);
        rc = ek_stream_os_open(file, path, EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE);
        if (rc == EK_OK)
            rc = ek_stream_zlib_open(gz, NULL, EK_OPEN_MODE_WRITE);
        if (rc == EK_OK) {
            /* The deflate stream gets the file as its base only after both are open, and it is
               closed before the file, so any bytes it writes on close reach a still-open file. */
            ek_stream_set_base(gz, file);
            if (ek_stream_write(gz, data, size) != size)
                rc = EK_WRITE_ERROR;
            if (ek_stream_zlib_close(gz) != EK_OK && rc == EK_OK)
                rc = EK_CLOSE_ERROR;
        }
        if (ek_stream_os_close(file) != EK_OK && rc == EK_OK)
            rc = EK_CLOSE_ERROR;
    }
    ek_stream_zlib_delete(&gz);
    ek_stream_os_delete(&file);
    return rc;
}

/* Returns the byte count or a negative status. A single read call is made, so capacity must cover
   the whole decompressed text, and close results are ignored once the data is in out. */
static int32_t read_gzip(const char *path, char *out, int32_t capacity) {
    ek_stream *file = ek_stream_os_create(NULL), *gz = ek_stream_zlib_create(NULL);
    int32_t got = EK_MEM_ERROR;
    if (file && gz) {
        ek_stream_zlib_set_prop_int64(gz, EK_STREAM_PROP_COMPRESS_WINDOW, 31);
        got = ek_stream_os_open(file, path, EK_OPEN_MODE_READ);
        if (got == EK_OK)
            got = ek_stream_zlib_open(gz, NULL, EK_OPEN_MODE_READ);
        if (got == EK_OK) {
            ek_stream_set_base(gz, file);
            got = ek_stream_read(gz, out, capacity);
            ek_stream_zlib_close(gz);
        }
        ek_stream_os_close(file);
    }
    ek_stream_zlib_delete(&gz);
    ek_stream_os_delete(&file);
    return got;
}

int main(int argc, char **argv) {
    static const char text[] = "ek consumer: a line of text, a line of text, a line of text\n";
    /* sizeof text counts the NUL, so the read capacity is one byte more than the expected length. */
    char back[sizeof text];
    if (argc != 2)
        return 2;
    int32_t rc = write_gzip(argv[1], text, (int32_t)strlen(text));
    if (rc != EK_OK) {
        printf("write: %s\n", ek_status_string(rc));
        return 1;
    }
    int32_t got = read_gzip(argv[1], back, (int32_t)sizeof back);
    /* Both length and bytes must match exactly; a negative got is a status, and the message names
       it. */
    if (got != (int32_t)strlen(text) || memcmp(back, text, strlen(text)) != 0) {
        printf("read back: %d (%s)\n", got, got < 0 ? ek_status_string(got) : "wrong bytes");
        return 1;
    }
    /* The exit status also requires the library's ek_version() to equal the header's
       EK_VERSION_STRING, so a mismatched header and library exit with 1. */
    printf("ek %s (header %s): %s\n", ek_version(), EK_VERSION_STRING, ek_status_string(EK_OK));
    return strcmp(ek_version(), EK_VERSION_STRING) == 0 ? 0 : 1;
}
