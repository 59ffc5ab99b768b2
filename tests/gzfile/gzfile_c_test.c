/* The gzip file header from C: write a file with its index, then the random
 * read of the header's example. Exits 0 when every check passes. */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "ek.h"

/* The 1000 bytes read at offset 2500000 end at 2501000, inside the 3000000-byte file. */
enum { kSize = 3000000, kAt = 2500000, kLength = 1000 };

static int failures = 0;

static void check(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

int main(void) {
    char dir[] = "/tmp/ek-gzfile-c-test-XXXXXX";
    if (mkdtemp(dir) == NULL)
        return 1;
    char path[64], index[80];
    snprintf(path, sizeof path, "%s/big.gz", dir);
    snprintf(index, sizeof index, "%s%s", path, EK_GZFILE_INDEX_SUFFIX);

    /* Declared static so the 3 MB array stays off the stack. */
    static unsigned char plain[kSize];
    for (int i = 0; i < kSize; i++)
        plain[i] = (unsigned char)("wendle gzfile "[i % 14] + (i / 4096) % 5);

    ek_gzfile_options options;
    ek_gzfile_options_init(&options);
    /* Asks for the index to be written beside the file, under the path built above, so the read
       below can use it. */
    options.index = 1;
    ek_gzfile *w = NULL;
    check(ek_gzfile_open(path, "w9", &options, &w) == EK_OK, "open for writing");
    check(ek_gzfile_write(w, plain, kSize) == kSize, "write");
    check(ek_gzfile_close(w) == EK_OK, "close the writer");

    unsigned char buffer[kLength];
    ek_gzfile *f = NULL;
    /* n carries the first failing status: seek and read run only while it is EK_OK, and a
       successful read replaces it with its byte count. */
    int32_t n = ek_gzfile_open(path, "r", NULL, &f); /* big.gz.ekidx when it fits */
    if (n == EK_OK)
        n = ek_gzfile_seek(f, kAt, EK_SEEK_SET);
    if (n == EK_OK)
        n = ek_gzfile_read(f, buffer, sizeof buffer);
    if (n < 0)
        fprintf(stderr, "%s\n", ek_gzfile_error(f, NULL));
    /* note starts at 1, so the check proves that index_note wrote EK_OK. */
    int32_t note = 1;
    check(strstr(ek_gzfile_index_note(f, &note), "used") != NULL && note == EK_OK, "index used");
    check(ek_gzfile_close(f) == EK_OK, "close the reader");
    check(n == kLength && memcmp(buffer, plain + kAt, kLength) == 0, "the bytes at the offset");

    /* The two files go first because rmdir removes only an empty directory. */
    unlink(index);
    unlink(path);
    rmdir(dir);
    return failures == 0 ? 0 : 1;
}
