/*
 * The ISA-L stream: a reading-only stream that inflates gzip, zlib or raw
 * deflate data read from its base through ISA-L's inflate, in the library
 * ek_isal (linked beside libek, which it reads its base through). It neither
 * writes, tells nor seeks. error() gives ISA-L's code of the saved failure.
 *
 * Framing follows EK_STREAM_PROP_COMPRESS_WINDOW, taken at open: 31 (the
 * value after create) gzip, 15 zlib, -15 raw deflate; any other value makes
 * open fail with EK_OPEN_ERROR.
 *
 * gzip: every member is read, one after the other, as one stream; a member
 * with no data adds nothing. After a member, a base that ends is the end of
 * the stream, and so are bytes that do not begin with the gzip magic
 * (1f 8b): they are read to the base's end and counted, never inflated, and
 * EK_STREAM_PROP_TRAILING_BYTES gives their number (0 when there were none).
 * A first member that does not begin with the magic is an error. zlib and
 * raw deflate: the stream ends where the compressed data ends; bytes after
 * it are left unread.
 *
 * Errors: a base that ends inside a member, its header or its trailer (or
 * holds nothing at all) makes the read EK_BUF_ERROR, with error()
 * ISAL_END_INPUT; corrupt deflate data, a bad header, or a CRC-32, length or
 * Adler-32 mismatch make it EK_DATA_ERROR, with error() one of ISA-L's
 * negative codes (a header's unknown magic or flags ISAL_INVALID_WRAPPER, a
 * method other than deflate ISAL_UNSUPPORTED_METHOD, a header or data
 * checksum ISAL_INCORRECT_CHECKSUM), or ISAL_NEED_DICT for zlib data that
 * asks for a preset dictionary. A failing base read returns its own status,
 * with error() left 0. Once a read has failed, every later read returns the
 * same status, and close returns EK_CLOSE_ERROR.
 *
 * Properties: EK_STREAM_PROP_TOTAL_IN (get) counts the compressed bytes of
 * the data read so far, trailing bytes excluded; EK_STREAM_PROP_TOTAL_OUT
 * (get) the bytes produced; EK_STREAM_PROP_TOTAL_IN_MAX (get and set; <= 0,
 * the value after create, means no limit) caps the bytes taken from the
 * base, trailing bytes included: a limit reached inside a member is a
 * truncation, one reached between members the end of the stream.
 * EK_STREAM_PROP_HEADER_SIZE gets 0. EK_STREAM_PROP_COMPRESS_WINDOW is get
 * and set; EK_STREAM_PROP_TRAILING_BYTES is get only.
 *
 * Memory: create makes the one allocation, the record with ISA-L's inflate
 * state (its window included) and the input buffer inside; open, read and
 * close allocate nothing. delete frees the record, open or not.
 *
 * Threads: one stream belongs to one thread at a time; different streams
 * may be used by different threads at once. The operation table is constant
 * and may be shared freely.
 */
#ifndef EK_STREAM_ISAL_H
#define EK_STREAM_ISAL_H

#include <isa-l/igzip_lib.h>

#include "ek_stream.h"

EK_EXTERN_C_BEGIN

#define EK_STREAM_ISAL_BUFFER_SIZE 65536
#define EK_STREAM_ISAL_OUTPUT_SIZE (256 * 1024)

typedef struct ek_stream_isal {
    ek_stream stream;
    struct inflate_state inflate;               /* ISA-L's state and window */
    uint8_t buffer[EK_STREAM_ISAL_BUFFER_SIZE]; /* compressed bytes from the base */
    uint8_t output[EK_STREAM_ISAL_OUTPUT_SIZE]; /* decoded bytes not yet handed out */
    uint32_t output_start;                      /* next byte of output to hand out */
    uint32_t output_end;                        /* end of the decoded bytes in output */
    int64_t total_in;       /* compressed bytes consumed, trailing bytes excluded */
    int64_t total_out;      /* bytes produced */
    int64_t total_in_max;   /* most bytes to take from the base; <= 0 no limit */
    int64_t taken;          /* bytes taken from the base since open */
    int64_t trailing_bytes; /* bytes after the last gzip member */
    int32_t window_bits;    /* 31 after create */
    int32_t framing;        /* window_bits as taken at open */
    int32_t mode;
    int32_t error;           /* ISA-L's code of the saved failure, 0 if none */
    int32_t status;          /* the saved failure's status, returned by every later read */
    int32_t phase;           /* where in the data the next byte belongs */
    uint32_t header_count;   /* bytes of the current header piece seen */
    uint32_t header_length;  /* length of the current header piece, when known */
    uint32_t header_crc;     /* CRC-32 of the gzip header so far */
    uint8_t header_flags;    /* FLG of the current gzip header */
    uint8_t header_bytes[4]; /* the start of a header piece */
    uint8_t members;         /* 1 once a gzip member has been read whole */
    uint8_t base_ended;      /* the base gave 0 bytes or the limit was reached */
    uint8_t opened;
} ek_stream_isal;

EK_STATIC_ASSERT(offsetof(ek_stream_isal, stream) == 0, "header must come first");

/* EK_OPEN_MODE_READ (alone or with other flags but write) opens; the window
 * property picks the framing. EK_OPEN_ERROR, the stream staying closed, when
 * it is open already, the mode asks to write or not to read, or the window
 * property is not 31, 15 or -15. */
EK_API int32_t ek_stream_isal_open(ek_stream *stream, const char *path, int32_t mode);
EK_API int32_t ek_stream_isal_is_open(ek_stream *stream);
/* Fills the buffer unless the data ends first; 0 after the end. */
EK_API int32_t ek_stream_isal_read(ek_stream *stream, void *buffer, int32_t size);
/* Always EK_WRITE_ERROR. */
EK_API int32_t ek_stream_isal_write(ek_stream *stream, const void *buffer, int32_t size);
/* Always EK_TELL_ERROR. */
EK_API int64_t ek_stream_isal_tell(ek_stream *stream);
/* Always EK_SEEK_ERROR. */
EK_API int32_t ek_stream_isal_seek(ek_stream *stream, int64_t offset, int32_t origin);
/* EK_CLOSE_ERROR when a read failed since open, else EK_OK. */
EK_API int32_t ek_stream_isal_close(ek_stream *stream);
EK_API int32_t ek_stream_isal_error(ek_stream *stream);
EK_API int32_t ek_stream_isal_get_prop_int64(ek_stream *stream, int32_t property, int64_t *value);
EK_API int32_t ek_stream_isal_set_prop_int64(ek_stream *stream, int32_t property, int64_t value);
EK_API ek_stream *ek_stream_isal_create(ek_stream **handle);
EK_API void ek_stream_isal_delete(ek_stream **handle);
EK_API const ek_stream_vtbl *ek_stream_isal_get_interface(void);

EK_EXTERN_C_END

#endif /* EK_STREAM_ISAL_H */
