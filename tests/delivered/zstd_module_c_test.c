/* The shipped zstd module as a C program uses it: ek_stream_zstd.o linked
 * beside libek.a and libzstd, with the C compiler and no C++ runtime. Data
 * goes through a zstd file named on the command line and back; the zstd
 * program checks the file afterwards (a separate test). */
#include <stdlib.h>
#include <string.h>

#include "ek/ek_stream_os.h"
#include "ek/ek_stream_zstd.h"

/* Writes size bytes of data to the file through the module, or reads them
 * back into data (which has room for one byte more, to see a longer file). */
static int pass(const char *path, int writing, unsigned char *data, int size) {
    ek_stream *file = ek_stream_os_create(NULL);
    ek_stream *z = ek_stream_zstd_create(NULL);
    int ok = file && z &&
             ek_stream_os_open(
                 file, path,
                 writing ? EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE : EK_OPEN_MODE_READ) == EK_OK &&
             ek_stream_zstd_open(z, "", writing ? EK_OPEN_MODE_WRITE : EK_OPEN_MODE_READ) == EK_OK;
    if (ok) {
        ek_stream_set_base(z, file);
        if (writing) {
            ok = ek_stream_write(z, data, size) == size;
        } else {
            int got = 0, n;
            while ((n = ek_stream_read(z, data + got, size + 1 - got)) > 0)
                got += n;
            ok = n == 0 && got == size;
        }
        ok = ek_stream_zstd_close(z) == EK_OK && ok;
        ok = ek_stream_os_close(file) == EK_OK && ok;
    }
    ek_stream_zstd_delete(&z);
    ek_stream_os_delete(&file);
    return ok;
}

int main(int argc, char **argv) {
    enum { kSize = 300000 };
    unsigned char *data, *back;
    int ok;
    if (argc != 2)
        return 2;
    data = malloc(kSize);
    back = malloc(kSize + 1);
    if (data == NULL || back == NULL)
        return 2;
    for (int i = 0; i < kSize; i++)
        data[i] = (unsigned char)((i * 7 + i / 1000) % 251);
    ok = pass(argv[1], 1, data, kSize) && pass(argv[1], 0, back, kSize) &&
         memcmp(data, back, kSize) == 0;
    free(data);
    free(back);
    return ok ? 0 : 1;
}
