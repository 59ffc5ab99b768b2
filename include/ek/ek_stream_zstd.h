/*
 * The Zstandard stream, delivered as the relocatable object ek_stream_zstd.o.
 * Opened for writing it compresses into Zstandard frames, with their content
 * checksum, written to its base; opened for reading it decompresses what it
 * reads from its base, concatenated frames as one stream. It neither tells
 * nor seeks. error() gives the low 32 bits of libzstd's last error result.
 *
 * Reading: a base that ends between frames is the end of the stream (read
 * returns 0), and so is the total_in_max limit; a base that ends inside a
 * frame makes the read EK_BUF_ERROR, with error() -ZSTD_error_srcSize_wrong.
 * Writing: a failed write spoils the frame, so every later write fails too
 * and close returns EK_CLOSE_ERROR; close also returns it when ending the
 * frame or handing its tail to the base fails. The level property (negative:
 * 6, 0: libzstd's default) takes effect at the next open for writing. Open
 * fails with EK_OPEN_ERROR, the stream staying closed, when it is open
 * already, when libzstd gives no context, or when the mode asks for neither
 * reading nor writing.
 */
#ifndef EK_STREAM_ZSTD_H
#define EK_STREAM_ZSTD_H

#include <zstd.h>

#include "ek_stream.h"

EK_EXTERN_C_BEGIN

#define EK_STREAM_ZSTD_BUFFER_SIZE 32768
/* Pieces of the same size as the deflate stream's (see ek_stream_zlib.h). */
#define EK_STREAM_ZSTD_BUFFER_USED 32767

typedef struct ek_stream_zstd {
    ek_stream stream;
    ZSTD_CStream *cstream;
    ZSTD_DStream *dstream;
    ZSTD_outBuffer out;
    ZSTD_inBuffer in;
    int32_t mode;
    int32_t error;
    uint8_t buffer[EK_STREAM_ZSTD_BUFFER_SIZE];
    int32_t buffer_len; /* writing: bytes of buffer not yet written, -1 once the
                           base refused some; reading: 1 inside a frame, else 0 */
    int64_t total_in;
    int64_t total_out;
    int64_t total_in_max;
    int64_t total_out_max; /* always -1: no limit */
    uint8_t opened;
    int32_t level;
} ek_stream_zstd;

EK_STATIC_ASSERT(offsetof(ek_stream_zstd, stream) == 0, "header must come first");

int32_t ek_stream_zstd_open(ek_stream *stream, const char *path, int32_t mode);
int32_t ek_stream_zstd_is_open(ek_stream *stream);
int32_t ek_stream_zstd_read(ek_stream *stream, void *buffer, int32_t size);
int32_t ek_stream_zstd_write(ek_stream *stream, const void *buffer, int32_t size);
int64_t ek_stream_zstd_tell(ek_stream *stream);
int32_t ek_stream_zstd_seek(ek_stream *stream, int64_t offset, int32_t origin);
int32_t ek_stream_zstd_close(ek_stream *stream);
int32_t ek_stream_zstd_error(ek_stream *stream);
int32_t ek_stream_zstd_get_prop_int64(ek_stream *stream, int32_t property, int64_t *value);
int32_t ek_stream_zstd_set_prop_int64(ek_stream *stream, int32_t property, int64_t value);
ek_stream *ek_stream_zstd_create(ek_stream **handle);
void ek_stream_zstd_delete(ek_stream **handle);
const ek_stream_vtbl *ek_stream_zstd_get_interface(void);

EK_EXTERN_C_END

#endif /* EK_STREAM_ZSTD_H */
