/* The ISA-L stream's header from C: a C caller writes a .gz through the
 * deflate stream and reads it back through the ISA-L stream, both on file
 * streams. Exits 0 when every check passes. */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "ek.h"
#include "ek/ek_stream_isal.h"

enum { kSize = 100000 };

static int failures = 0;

/* Records a failure and keeps going, so one run reports every failed check, not just the first. */
static void check(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

int main(void) {
    char path[] = "/tmp/ek-isal-c-test-XXXXXX";
    const int fd = mkstemp(path);
    check(fd >= 0, "temporary file");
    if (fd < 0)
        return 1;
    /* Only the name is needed, because the file stream reopens the path. */
    close(fd);

    /* back has one spare byte so that output beyond kSize shows up as a larger got. */
    static unsigned char plain[kSize], back[kSize + 1];
    /* The added (i / 4096) % 3 shifts the text every 4096 bytes, so the data is not one short
       repeat. */
    for (int i = 0; i < kSize; i++)
        plain[i] = (unsigned char)("wendle isal "[i % 12] + (i / 4096) % 3);

    ek_stream *file = NULL, *gz = NULL, *isal = NULL;
    ek_stream_os_create(&file);
    ek_stream_zlib_create(&gz);
    check(ek_stream_zlib_set_prop_int64(gz, EK_STREAM_PROP_COMPRESS_WINDOW, 31) == EK_OK, "window");
    check(ek_stream_os_open(file, path, EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE) == EK_OK,
          "open file for writing");
    check(ek_stream_zlib_open(gz, NULL, EK_OPEN_MODE_WRITE) == EK_OK, "open deflate");
    ek_stream_set_base(gz, file);
    check(ek_stream_write(gz, plain, kSize) == kSize, "write");
    check(ek_stream_zlib_close(gz) == EK_OK, "close deflate");
    check(ek_stream_os_close(file) == EK_OK, "close file");
    ek_stream_zlib_delete(&gz);

    check(ek_stream_isal_create(&isal) != NULL, "create");
    check(ek_stream_os_open(file, path, EK_OPEN_MODE_READ) == EK_OK, "open file for reading");
    check(ek_stream_isal_open(isal, NULL, EK_OPEN_MODE_READ) == EK_OK, "open");
    ek_stream_set_base(isal, file);
    int32_t got = 0, n;
    /* Each read asks for the room left, up to kSize + 1. The loop ends on 0 at the end of the data
       or on a negative error, which the check after it rejects. */
    while ((n = ek_stream_read(isal, back + got, kSize + 1 - got)) > 0)
        got += n;
    check(n == 0 && got == kSize && memcmp(plain, back, kSize) == 0, "read back");
    /* The value starts at -1 so that a get that never writes it cannot pass as 0. */
    int64_t trailing = -1;
    check(ek_stream_isal_get_prop_int64(isal, EK_STREAM_PROP_TRAILING_BYTES, &trailing) == EK_OK &&
              trailing == 0,
          "no trailing bytes");
    check(ek_stream_isal_close(isal) == EK_OK, "close");
    check(ek_stream_os_close(file) == EK_OK, "close file");
    ek_stream_isal_delete(&isal);
    ek_stream_os_delete(&file);
    /* The delete call is expected to clear the caller's pointer. */
    check(isal == NULL, "delete");
    unlink(path);
    return failures == 0 ? 0 : 1;
}
