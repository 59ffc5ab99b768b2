/*
 * The deflate stream. Opened for writing it deflates what is written into it
 * and writes the compressed bytes to its base; opened for reading it inflates
 * what it reads from its base. Window bits -15 (the default) mean raw
 * deflate, 31 the gzip format. It neither tells nor seeks. error() gives
 * zlib's last failing result code.
 */
#ifndef EK_STREAM_ZLIB_H
#define EK_STREAM_ZLIB_H

#include <zlib.h>

#include "ek_stream.h"

EK_EXTERN_C_BEGIN

#define EK_STREAM_ZLIB_BUFFER_SIZE 32768
/* One byte short of the buffer: the base gets compressed pieces of exactly
 * this size (the tail excepted), the largest signed 16-bit count, so a base
 * that counts in 16 bits takes every piece. */
#define EK_STREAM_ZLIB_BUFFER_USED 32767

typedef struct ek_stream_zlib {
    ek_stream stream;
    z_stream zstream;
    uint8_t buffer[EK_STREAM_ZLIB_BUFFER_SIZE]; /* compressed-side work buffer */
    int32_t buffer_len;   /* writing: compressed bytes not yet given to the base */
    int64_t total_in;     /* writing: bytes accepted; reading: compressed bytes consumed */
    int64_t total_out;    /* writing: compressed bytes produced; reading: bytes produced */
    int64_t total_in_max; /* reading: most compressed bytes to take; <= 0 no limit */
    uint8_t opened;
    int16_t level;       /* -1 after create: zlib's default level */
    int32_t window_bits; /* -15 after create: raw deflate */
    int32_t mode;
    int32_t error; /* zlib's last failing result, 0 if none */
} ek_stream_zlib;

EK_STATIC_ASSERT(offsetof(ek_stream_zlib, stream) == 0, "header must come first");

int32_t ek_stream_zlib_open(ek_stream *stream, const char *path, int32_t mode);
int32_t ek_stream_zlib_is_open(ek_stream *stream);
int32_t ek_stream_zlib_read(ek_stream *stream, void *buffer, int32_t size);
int32_t ek_stream_zlib_write(ek_stream *stream, const void *buffer, int32_t size);
int64_t ek_stream_zlib_tell(ek_stream *stream);
int32_t ek_stream_zlib_seek(ek_stream *stream, int64_t offset, int32_t origin);
/* Writing: finishes the deflate data and writes the tail to the base.
 * EK_CLOSE_ERROR when a failure was saved or the tail could not be written. */
int32_t ek_stream_zlib_close(ek_stream *stream);
int32_t ek_stream_zlib_error(ek_stream *stream);
int32_t ek_stream_zlib_get_prop_int64(ek_stream *stream, int32_t property, int64_t *value);
int32_t ek_stream_zlib_set_prop_int64(ek_stream *stream, int32_t property, int64_t value);
ek_stream *ek_stream_zlib_create(ek_stream **handle);
void ek_stream_zlib_delete(ek_stream **handle);
const ek_stream_vtbl *ek_stream_zlib_get_interface(void);

extern const ek_stream_vtbl ek_stream_zlib_vtbl;

EK_EXTERN_C_END

#endif /* EK_STREAM_ZLIB_H */
