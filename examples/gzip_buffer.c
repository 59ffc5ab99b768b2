/* gzip_buffer IN OUT.gz: compresses bytes held in memory into gzip bytes in
 * memory, extracts them again in memory, and writes the gzip bytes to
 * OUT.gz.
 *
 * The memory stream is the bottom of the stack, as a file stream would be:
 * written into, it grows a buffer that the caller takes at the end; opened
 * over the caller's bytes, it reads them in place; opened over the caller's
 * fixed buffer, it fills it and refuses what does not fit. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ek.h"

/* Compresses size bytes at data into a new gzip buffer. On EK_OK *gz_data
 * holds *gz_size bytes, which the caller frees with ek_stream_mem_free. */
static int32_t gzip_buffer(const void *data, int32_t size, void **gz_data, int64_t *gz_size) {
    ek_stream *mem = ek_stream_mem_create(NULL);
    ek_stream *gz = ek_stream_zlib_create(NULL);
    int32_t rc = mem && gz ? EK_OK : EK_MEM_ERROR;
    if (rc == EK_OK)
        rc = ek_stream_mem_open_write(mem); /* a buffer the stream grows */
    if (rc == EK_OK)
        rc = ek_stream_zlib_set_prop_int64(gz, EK_STREAM_PROP_COMPRESS_WINDOW, 31);
    if (rc == EK_OK)
        rc = ek_stream_zlib_open(gz, NULL, EK_OPEN_MODE_WRITE);
    if (rc == EK_OK) {
        ek_stream_set_base(gz, mem);
        if (ek_stream_write(gz, data, size) != size)
            rc = EK_WRITE_ERROR;
        const int32_t closed = ek_stream_zlib_close(gz); /* the tail reaches mem */
        if (rc == EK_OK)
            rc = closed;
    }
    (void)ek_stream_mem_close(mem); /* the grown buffer outlives close */
    if (rc == EK_OK)
        rc = ek_stream_mem_take_buffer(mem, gz_data, gz_size);
    ek_stream_zlib_delete(&gz);
    ek_stream_mem_delete(&mem); /* frees the grown buffer unless it was taken */
    return rc;
}

/* Extracts the gzip bytes at gz_data into the caller's buffer of capacity
 * bytes; *size gets the count. More than capacity bytes is an error. */
static int32_t gunzip_buffer(const void *gz_data, int64_t gz_size, void *buffer, int64_t capacity,
                             int64_t *size) {
    ek_stream *compressed = ek_stream_mem_create(NULL);
    ek_stream *plain = ek_stream_mem_create(NULL);
    ek_stream *gz = ek_stream_zlib_create(NULL);
    int32_t rc = compressed && plain && gz ? EK_OK : EK_MEM_ERROR;
    if (rc == EK_OK)
        rc = ek_stream_mem_open_read(compressed, gz_data, gz_size); /* borrowed, not copied */
    if (rc == EK_OK)
        rc = ek_stream_mem_open_fixed(plain, buffer, capacity);
    if (rc == EK_OK)
        rc = ek_stream_zlib_set_prop_int64(gz, EK_STREAM_PROP_COMPRESS_WINDOW, 31);
    if (rc == EK_OK)
        rc = ek_stream_zlib_open(gz, NULL, EK_OPEN_MODE_READ);
    if (rc == EK_OK) {
        ek_stream_set_base(gz, compressed);
        rc = ek_stream_copy_to_end(plain, gz); /* fails when the buffer is full */
        const int32_t closed = ek_stream_zlib_close(gz);
        if (rc == EK_OK)
            rc = closed;
        *size = ek_stream_mem_tell(plain);
    }
    ek_stream_zlib_delete(&gz);
    ek_stream_mem_delete(&plain);
    ek_stream_mem_delete(&compressed);
    return rc;
}

/* Reads a whole file into a new buffer that the caller frees. */
static uint8_t *read_file(const char *path, int32_t *size) {
    FILE *file = fopen(path, "rb");
    if (file == NULL)
        return NULL;
    uint8_t *data = NULL;
    long length = -1;
    if (fseek(file, 0, SEEK_END) == 0)
        length = ftell(file);
    if (length >= 0 && length < INT32_MAX && fseek(file, 0, SEEK_SET) == 0) {
        data = malloc((size_t)length + 1);
        if (data != NULL && fread(data, 1, (size_t)length, file) != (size_t)length) {
            free(data);
            data = NULL;
        }
    }
    fclose(file);
    *size = (int32_t)length;
    return data;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s IN OUT.gz\n", argv[0]);
        return 2;
    }
    int32_t size = 0;
    uint8_t *data = read_file(argv[1], &size);
    if (data == NULL) {
        fprintf(stderr, "gzip_buffer: cannot read %s\n", argv[1]);
        return 1;
    }
    void *gz_data = NULL;
    int64_t gz_size = 0;
    int32_t rc = gzip_buffer(data, size, &gz_data, &gz_size);

    /* Back again, into a buffer of exactly the original size. */
    uint8_t *copy = malloc((size_t)size + 1);
    int64_t copy_size = 0;
    if (rc == EK_OK)
        rc = copy != NULL ? gunzip_buffer(gz_data, gz_size, copy, size, &copy_size) : EK_MEM_ERROR;
    if (rc == EK_OK && (copy_size != size || memcmp(copy, data, (size_t)size) != 0))
        rc = EK_DATA_ERROR;

    if (rc == EK_OK) {
        FILE *out = fopen(argv[2], "wb");
        if (out == NULL || fwrite(gz_data, 1, (size_t)gz_size, out) != (size_t)gz_size)
            rc = EK_WRITE_ERROR;
        if (out != NULL && fclose(out) != 0)
            rc = EK_WRITE_ERROR;
    }
    printf("%ld bytes -> %lld gzip bytes -> %lld bytes\n", (long)size, (long long)gz_size,
           (long long)copy_size);
    ek_stream_mem_free(gz_data);
    free(copy);
    free(data);

    if (rc != EK_OK) {
        fprintf(stderr, "gzip_buffer: %s (%d)\n", ek_status_string(rc), (int)rc);
        return 1;
    }
    return 0;
}
