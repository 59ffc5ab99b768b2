/**
 * @file ek_stream_zstd.h
 * @brief The Zstandard stream, delivered as the relocatable object
 * ek_stream_zstd.o (CMake target ek::zstd, pkg-config ek-zstd), not in libek.
 *
 * Opened for writing it compresses into one Zstandard frame, with its content
 * checksum, written to its base; opened for reading it decompresses what it
 * reads from its base, concatenated frames as one stream. It neither tells
 * nor seeks. The module calls only ek_stream_read() and ek_stream_write() of
 * libek, libzstd, and the C library's malloc, free and memset.
 *
 * Reading: a base that ends between frames is the end of the stream (read
 * returns 0), and so is the TOTAL_IN_MAX limit, even inside a frame; a base
 * that ends inside a frame, or holds no frame at all, makes the read
 * EK_BUF_ERROR, with error() -ZSTD_error_srcSize_wrong. Corrupt data makes it
 * EK_DATA_ERROR, with error() libzstd's code.
 *
 * Writing: a failed write spoils the frame, so every later write fails too
 * and close returns EK_CLOSE_ERROR; close also returns it when ending the
 * frame or handing its tail to the base fails. Open fails with EK_OPEN_ERROR,
 * the stream staying closed, when it is open already, when libzstd gives no
 * context, or when the mode asks for neither reading nor writing.
 *
 * Properties (ek_stream_zstd_get_prop_int64(), ek_stream_zstd_set_prop_int64()):
 *  - EK_STREAM_PROP_COMPRESS_LEVEL, set only: negative values mean 6, 0
 *    libzstd's default (3), anything else its low 16 bits as a signed number;
 *    libzstd clamps levels above its maximum (22). 0 after create. Takes
 *    effect at the next open for writing; never refused.
 *  - EK_STREAM_PROP_TOTAL_IN_MAX, get and set: reading, the most compressed
 *    bytes to take from the base; 0 or less (0 after create) means no limit.
 *    Takes effect at every refill from the base.
 *  - EK_STREAM_PROP_TOTAL_IN, get: writing, bytes accepted; reading,
 *    compressed bytes consumed. Counted from create (open does not reset).
 *  - EK_STREAM_PROP_TOTAL_OUT, get: writing, compressed bytes produced;
 *    reading, bytes produced. Counted from create.
 *  - EK_STREAM_PROP_TOTAL_OUT_MAX, get: always -1 (no limit).
 *  - EK_STREAM_PROP_HEADER_SIZE, get: always 0.
 *  - Any other identifier, or a get of the level: EK_EXIST_ERROR.
 *
 * Errors: error() gives the low 32 bits of libzstd's last error result (a
 * negative ZSTD_ErrorCode), 0 if none since the last open.
 *
 * Memory: create allocates the record, with its 32 KiB work buffer inside;
 * open lets libzstd allocate its context, which close and delete free. The
 * base receives compressed data in pieces of exactly
 * EK_STREAM_ZSTD_BUFFER_USED bytes (the tail excepted).
 *
 * Threads: one stream is used by one thread at a time; libzstd compresses on
 * the caller's thread.
 */
#ifndef EK_STREAM_ZSTD_H
#define EK_STREAM_ZSTD_H

#include <zstd.h>

#include "ek_stream.h"

EK_EXTERN_C_BEGIN

/** Size of the compressed-side work buffer inside the record. */
#define EK_STREAM_ZSTD_BUFFER_SIZE 32768
/** Pieces of the same size as the deflate stream's (see ek_stream_zlib.h). */
#define EK_STREAM_ZSTD_BUFFER_USED 32767

/** The Zstandard stream's record. */
typedef struct ek_stream_zstd {
    ek_stream stream;      /**< the stream header; base holds the compressed bytes */
    ZSTD_CStream *cstream; /**< libzstd's compression context; null unless writing */
    ZSTD_DStream *dstream; /**< libzstd's decompression context; null unless reading */
    ZSTD_outBuffer out;    /**< libzstd's output window */
    ZSTD_inBuffer in;      /**< libzstd's input window */
    int32_t mode;          /**< the open-mode flags of the last open */
    int32_t error;         /**< low 32 bits of libzstd's last error, 0 if none */
    uint8_t buffer[EK_STREAM_ZSTD_BUFFER_SIZE]; /**< compressed-side work buffer */
    int32_t buffer_len;    /**< writing: bytes of buffer not yet written, -1 once the
                                base refused some; reading: where in the frames */
    int64_t total_in;      /**< writing: bytes accepted; reading: compressed bytes consumed */
    int64_t total_out;     /**< writing: compressed bytes produced; reading: bytes produced */
    int64_t total_in_max;  /**< reading: most compressed bytes to take; <= 0 no limit */
    int64_t total_out_max; /**< always -1: no limit */
    uint8_t opened;        /**< 1 from a successful open until close */
    int32_t level;         /**< the level for the next open for writing */
} ek_stream_zstd;

EK_STATIC_ASSERT(offsetof(ek_stream_zstd, stream) == 0, "header must come first");

/**
 * Opens the stream for writing (compress) or reading (decompress); writing
 * wins when both flags are given. Clears error().
 *
 * @param stream a Zstandard stream.
 * @param path ignored; may be null.
 * @param mode EK_OPEN_MODE_WRITE or EK_OPEN_MODE_READ.
 * @return EK_OK; EK_PARAM_ERROR for a null stream; EK_OPEN_ERROR, the stream
 *         staying closed, when it is open already, the mode has neither flag,
 *         or libzstd gives no context (error() gives its code).
 */
EK_API int32_t ek_stream_zstd_open(ek_stream *stream, const char *path, int32_t mode);
/**
 * Asks whether the stream is open.
 *
 * @param stream a Zstandard stream, or null.
 * @return EK_OK when open, else EK_OPEN_ERROR.
 */
EK_API int32_t ek_stream_zstd_is_open(ek_stream *stream);
/**
 * Decompresses into @p buffer, frame after frame, reading compressed bytes
 * from the base as needed. The buffer is filled unless the data ends first.
 *
 * @param stream a Zstandard stream open for reading.
 * @param buffer where the bytes go.
 * @param size most bytes to produce, 0 or more.
 * @return bytes produced, 0 at the end of the stream; EK_PARAM_ERROR for a
 *         null stream, a negative size or a null buffer with a size;
 *         EK_OPEN_ERROR when closed or open for writing; the base read's own
 *         negative status; EK_BUF_ERROR when the base ends inside a frame or
 *         holds none; EK_DATA_ERROR for corrupt data (error() gives libzstd's
 *         code).
 */
EK_API int32_t ek_stream_zstd_read(ek_stream *stream, void *buffer, int32_t size);
/**
 * Compresses @p size bytes into the frame; full pieces go to the base.
 *
 * @param stream a Zstandard stream open for writing.
 * @param buffer the bytes; borrowed for the call only.
 * @param size bytes to write, 0 or more.
 * @return @p size; EK_PARAM_ERROR for a null stream, a negative size or a
 *         null buffer with a size; EK_OPEN_ERROR when closed or open for
 *         reading; EK_WRITE_ERROR when the base refused bytes, now or before;
 *         EK_DATA_ERROR when libzstd failed, now or before (error() gives its
 *         code).
 */
EK_API int32_t ek_stream_zstd_write(ek_stream *stream, const void *buffer, int32_t size);
/**
 * The Zstandard stream has no position.
 *
 * @param stream ignored.
 * @return always EK_TELL_ERROR.
 */
EK_API int64_t ek_stream_zstd_tell(ek_stream *stream);
/**
 * The Zstandard stream cannot seek.
 *
 * @param stream ignored.
 * @param offset ignored.
 * @param origin ignored.
 * @return always EK_SEEK_ERROR.
 */
EK_API int32_t ek_stream_zstd_seek(ek_stream *stream, int64_t offset, int32_t origin);
/**
 * Closes the stream and frees libzstd's context. Writing: ends the frame and
 * writes the tail to the base, which stays open.
 *
 * @param stream a Zstandard stream.
 * @return EK_OK, also for a closed stream; EK_PARAM_ERROR for a null stream;
 *         EK_CLOSE_ERROR when a write failed before, or ending the frame or
 *         writing the tail fails.
 */
EK_API int32_t ek_stream_zstd_close(ek_stream *stream);
/**
 * Gives the low 32 bits of libzstd's last error result.
 *
 * @param stream a Zstandard stream.
 * @return that code, 0 if none; EK_PARAM_ERROR for a null stream.
 */
EK_API int32_t ek_stream_zstd_error(ek_stream *stream);
/**
 * Reads a property (see the list in the file's overview).
 *
 * @param stream a Zstandard stream.
 * @param property an EK_STREAM_PROP_* identifier.
 * @param value where the value is stored on success.
 * @return EK_OK; EK_PARAM_ERROR for a null stream or value; EK_EXIST_ERROR,
 *         @p *value untouched, for a property not answered.
 */
EK_API int32_t ek_stream_zstd_get_prop_int64(ek_stream *stream, int32_t property, int64_t *value);
/**
 * Sets the level or the read limit (see the list in the file's overview).
 *
 * @param stream a Zstandard stream.
 * @param property EK_STREAM_PROP_COMPRESS_LEVEL or EK_STREAM_PROP_TOTAL_IN_MAX.
 * @param value the value.
 * @return EK_OK; EK_PARAM_ERROR for a null stream; EK_EXIST_ERROR for another
 *         property.
 */
EK_API int32_t ek_stream_zstd_set_prop_int64(ek_stream *stream, int32_t property, int64_t value);
/**
 * Creates a closed Zstandard stream: level 0 (libzstd's default), no read
 * limit. The caller owns it and frees it with ek_stream_zstd_delete().
 *
 * @param handle where the new stream (or null) is also stored; may be null.
 * @return the new stream, or null when memory runs out.
 */
EK_API ek_stream *ek_stream_zstd_create(ek_stream **handle);
/**
 * Frees a Zstandard stream and sets the handle to null. libzstd's context of
 * a stream left open is freed too, but nothing is flushed to the base: close
 * first.
 *
 * @param handle the caller's handle; may be null, may hold null.
 */
EK_API void ek_stream_zstd_delete(ek_stream **handle);
/**
 * Gives the Zstandard stream's operation table, for ek_stream_create(); the
 * table itself is not exported.
 *
 * @return the table.
 */
EK_API const ek_stream_vtbl *ek_stream_zstd_get_interface(void);

EK_EXTERN_C_END

#endif /* EK_STREAM_ZSTD_H */
