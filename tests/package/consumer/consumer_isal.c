/* Reads the gzip file argv[1] through the ISA-L stream stacked on a file
 * stream and compares the bytes with the file argv[2]. Exit 0 when equal. */
#include <stdio.h>
#include <string.h>

#include "ek.h"
#include "ek/ek_stream_isal.h"

/* Each buffer holds 64 KiB, so one fread and one ek_stream_read bring at most that many bytes to
   the comparison. */
static char inflated[1 << 16], expected[1 << 16];

int main(int argc, char **argv) {
    if (argc != 3)
        return 2;
    FILE *plain = fopen(argv[2], "rb");
    if (!plain)
        return 2;
    size_t expected_size = fread(expected, 1, sizeof expected, plain);
    fclose(plain);

    ek_stream *file = ek_stream_os_create(NULL), *gz = ek_stream_isal_create(NULL);
    /* Starts as EK_MEM_ERROR so that a failed create of either stream skips every step and still
       counts as failure. */
    int32_t got = EK_MEM_ERROR;
    if (file && gz) {
        got = ek_stream_os_open(file, argv[1], EK_OPEN_MODE_READ);
        if (got == EK_OK)
            got = ek_stream_isal_open(gz, NULL, EK_OPEN_MODE_READ);
        if (got == EK_OK) {
            /* The base is set only after both opens succeed, so the ISA-L stream reads its gzip
               bytes from the file stream. */
            ek_stream_set_base(gz, file);
            got = ek_stream_read(gz, inflated, (int32_t)sizeof inflated);
            /* A close failure replaces got only when the read succeeded, so the first failure is
               the one reported. */
            if (ek_stream_isal_close(gz) != EK_OK && got >= 0)
                got = EK_CLOSE_ERROR;
        }
        ek_stream_os_close(file);
    }
    ek_stream_isal_delete(&gz);
    ek_stream_os_delete(&file);
    /* A negative got is a status, so it is rejected before the cast to size_t. */
    if (got < 0 || (size_t)got != expected_size || memcmp(inflated, expected, expected_size) != 0) {
        fprintf(stderr, "ISA-L consumer: read %d bytes, not the %zu expected\n", got,
                expected_size);
        return 1;
    }
    return 0;
}
