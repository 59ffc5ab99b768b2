/* The public header from C: a C caller stacks a deflate stream on a file
 * stream, writes a .gz that gzip accepts, and reads it back. Exits 0 when
 * every check passes. */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "ek.h"

/* Total bytes of test data, written as 20 pieces of 10000. */
enum { kSize = 200000 };

static int failures = 0;

/* Records a failure and carries on, so later steps still run and every failing check is printed. */
static void check(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

/* Opens a file stream and a gzip deflate stream on it, in one direction. */
static void open_stack(ek_stream **file, ek_stream **gz, const char *path, int32_t direction) {
    /* Writing needs the file created; reading opens it as it is. */
    const int32_t file_mode = direction == EK_OPEN_MODE_WRITE
                                  ? EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE
                                  : EK_OPEN_MODE_READ;
    ek_stream_os_create(file);
    ek_stream_zlib_create(gz);
    check(*file != NULL && *gz != NULL, "create");
    /* Window and level are set before the deflate open, which is when they take effect. A window
       of 31 asks zlib for the gzip wrapper. */
    check(ek_stream_zlib_set_prop_int64(*gz, EK_STREAM_PROP_COMPRESS_WINDOW, 31) == EK_OK,
          "window");
    check(ek_stream_zlib_set_prop_int64(*gz, EK_STREAM_PROP_COMPRESS_LEVEL, 9) == EK_OK, "level");
    check(ek_stream_os_open(*file, path, file_mode) == EK_OK, "open file");
    check(ek_stream_zlib_open(*gz, NULL, direction) == EK_OK, "open deflate");
    /* The base is attached after both opens, in the same order the C++ tests use. */
    check(ek_stream_set_base(*gz, *file) == EK_OK, "set base");
}

static void close_stack(ek_stream **file, ek_stream **gz) {
    check(ek_stream_zlib_close(*gz) == EK_OK, "close deflate");
    check(ek_stream_os_close(*file) == EK_OK, "close file");
    ek_stream_os_delete(file);
    ek_stream_zlib_delete(gz);
    check(*file == NULL && *gz == NULL, "delete");
}

int main(void) {
    char dir[] = "/tmp/ek-c-test-XXXXXX";
    char plain[64], packed[64], command[256];
    /* Static because the two buffers together take about 400 KB. back has one byte to spare, so
       any data past kSize would show up as a wrong total. */
    static uint8_t data[kSize], back[kSize + 1];
    ek_stream *file = NULL, *gz = NULL;
    FILE *out;
    int32_t got;
    size_t total = 0;
    size_t i;

    if (mkdtemp(dir) == NULL)
        return 2;
    snprintf(plain, sizeof plain, "%s/plain", dir);
    snprintf(packed, sizeof packed, "%s/plain.gz", dir);
    for (i = 0; i < kSize; ++i)
        data[i] = (uint8_t)((i % 251) ^ (i / 1000));
    out = fopen(plain, "wb");
    check(out != NULL && fwrite(data, 1, kSize, out) == kSize && fclose(out) == 0, "plain file");

    open_stack(&file, &gz, packed, EK_OPEN_MODE_WRITE);
    for (i = 0; i < kSize; i += 10000)
        check(ek_stream_write(gz, data + i, 10000) == 10000, "write");
    close_stack(&file, &gz);

    check(system("command -v gzip >/dev/null 2>&1") == 0,
          "the peer program gzip is not installed (scripts/setup.sh test installs it)");
    snprintf(command, sizeof command, "gzip -t '%s'", packed);
    check(system(command) == 0, "gzip -t accepts it");
    snprintf(command, sizeof command, "gzip -dc '%s' | cmp -s - '%s'", packed, plain);
    check(system(command) == 0, "gzip gives the data back");

    open_stack(&file, &gz, packed, EK_OPEN_MODE_READ);
    /* Reads until a call gives 0 at the end or a negative status. Each call asks for the room
       still left in back. */
    while ((got = ek_stream_read(gz, back + total, (int32_t)(sizeof back - total))) > 0)
        total += (size_t)got;
    check(got == 0, "read to the end");
    check(total == kSize && memcmp(back, data, kSize) == 0, "read back");
    close_stack(&file, &gz);

    remove(plain);
    remove(packed);
    rmdir(dir);
    /* Exits with 1 when any check failed. */
    return failures == 0 ? 0 : 1;
}
