/**
 * @file ek_stream_zlib.h
 * @brief The deflate stream: zlib's deflate or inflate between the caller and
 * a base stream that holds the compressed bytes.
 *
 * Opened for writing, it deflates what is written into it and writes the
 * compressed bytes to its base; close writes the tail (and the gzip or zlib
 * trailer). Opened for reading, it inflates what it reads from its base. It
 * neither tells nor seeks. Open needs no base; read, write and close do (set
 * it with ek_stream_set_base()).
 *
 * Framing follows the window bits (EK_STREAM_PROP_COMPRESS_WINDOW) as zlib
 * reads them: -15 (the value after create) raw deflate without header or
 * trailer, 31 the gzip format (written with zlib's minimal gzip header), 15
 * the zlib format. Reading gzip stops at the end of the first member: later
 * reads return 0 and the bytes after it stay unread.
 *
 * Values open accepts (anything else makes open return EK_OPEN_ERROR, with
 * error() zlib's Z_STREAM_ERROR, -2):
 *  - level, writing only: -1 (zlib's default, which is 6) to 9. Open takes
 *    the stored value's low 8 bits as a signed number, so 256 works as 0.
 *  - window bits, writing: -9 to -15 raw deflate; 8 to 15 zlib (8 is written
 *    as 9); 25 to 31 gzip.
 *  - window bits, reading: -8 to -15 raw deflate; 8 to 15 zlib, or 0 for the
 *    window the zlib header names; 24 to 31 gzip, or 16 for a 32 KiB window;
 *    40 to 47 zlib or gzip as the data's header says, or 32 for either with
 *    the window the data names. A window smaller than the data's makes the
 *    read fail with EK_DATA_ERROR.
 *
 * Properties (ek_stream_zlib_get_prop_int64(), ek_stream_zlib_set_prop_int64()):
 *  - EK_STREAM_PROP_TOTAL_IN, get: writing, bytes accepted; reading,
 *    compressed bytes consumed. 0 at open.
 *  - EK_STREAM_PROP_TOTAL_IN_MAX, get and set: reading, the most compressed
 *    bytes to take from the base; 0 or less (0 after create) means no limit.
 *    Takes effect at every refill from the base.
 *  - EK_STREAM_PROP_TOTAL_OUT, get: writing, compressed bytes produced;
 *    reading, bytes produced. 0 at open.
 *  - EK_STREAM_PROP_HEADER_SIZE, get: always 0.
 *  - EK_STREAM_PROP_COMPRESS_LEVEL, set only: its low 16 bits are stored
 *    unchecked; -1 after create. Checked and used at the next open for
 *    writing (see the values above).
 *  - EK_STREAM_PROP_COMPRESS_WINDOW, get and set: its low 32 bits are stored
 *    unchecked; -15 after create. Checked and used at the next open.
 *  - Any other identifier, and a get of the level: EK_EXIST_ERROR.
 *
 * Errors: error() gives zlib's last failing result code (0 if none); zlib's
 * -3, -4 and -5 are the same numbers as EK_DATA_ERROR, EK_MEM_ERROR and
 * EK_BUF_ERROR. Once a failure is saved it is sticky until the next open:
 * every later read returns it and close returns EK_CLOSE_ERROR. A base that
 * refuses compressed bytes spoils a writing stream: later writes that reach
 * the base and close fail.
 *
 * Memory: create makes the one allocation of the library, the record with its
 * 32 KiB work buffer inside; open lets zlib allocate its state with its
 * default allocator; close and delete free that state. The base receives
 * compressed data in pieces of exactly EK_STREAM_ZLIB_BUFFER_USED bytes (the
 * tail excepted) and is read in pieces of at most that size.
 *
 * Threads: one stream is used by one thread at a time; different streams
 * may be used at once. The table is constant.
 */
#ifndef EK_STREAM_ZLIB_H
#define EK_STREAM_ZLIB_H

#include <zlib.h>

#include "ek_stream.h"

EK_EXTERN_C_BEGIN

/** Size of the compressed-side work buffer inside the record. */
#define EK_STREAM_ZLIB_BUFFER_SIZE 32768
/** One byte short of the buffer: the base gets compressed pieces of exactly
 * this size (the tail excepted), the largest signed 16-bit count, so a base
 * that counts in 16 bits takes every piece. */
#define EK_STREAM_ZLIB_BUFFER_USED 32767

/** The deflate stream's record. */
typedef struct ek_stream_zlib {
    ek_stream stream;                           /**< the header; base: the compressed side */
    z_stream zstream;                           /**< zlib's state */
    uint8_t buffer[EK_STREAM_ZLIB_BUFFER_SIZE]; /**< compressed-side work buffer */
    int32_t buffer_len;   /**< writing: compressed bytes not yet given to the base */
    int64_t total_in;     /**< writing: bytes accepted; reading: compressed bytes consumed */
    int64_t total_out;    /**< writing: compressed bytes produced; reading: bytes produced */
    int64_t total_in_max; /**< reading: most compressed bytes to take; <= 0 no limit */
    uint8_t opened;       /**< 1 from a successful open until close */
    int16_t level;        /**< -1 after create: zlib's default level */
    int32_t window_bits;  /**< -15 after create: raw deflate */
    int32_t mode;         /**< the open-mode flags of the last open */
    int32_t error;        /**< zlib's last failing result, 0 if none */
} ek_stream_zlib;

EK_STATIC_ASSERT(offsetof(ek_stream_zlib, stream) == 0, "header must come first");

/**
 * Opens the stream for writing (deflate) or reading (inflate) with the level
 * and window bits set before; writing wins when both flags are given. The
 * totals start again from 0.
 *
 * @param stream a deflate stream.
 * @param path ignored; may be null.
 * @param mode EK_OPEN_MODE_WRITE or EK_OPEN_MODE_READ. With neither, zlib is
 *        not set up: open returns EK_OK unless a failure is still saved, and
 *        reads then give -2 and writes EK_DATA_ERROR.
 * @return EK_OK; EK_PARAM_ERROR for a null stream; EK_OPEN_ERROR, the stream
 *         staying closed, when it is open already or zlib refuses the level
 *         or window bits or runs out of memory (error() gives zlib's code).
 */
EK_API int32_t ek_stream_zlib_open(ek_stream *stream, const char *path, int32_t mode);
/**
 * Asks whether the stream is open.
 *
 * @param stream a deflate stream, or null.
 * @return EK_OK when open, else EK_OPEN_ERROR.
 */
EK_API int32_t ek_stream_zlib_is_open(ek_stream *stream);
/**
 * Inflates into @p buffer, reading compressed bytes from the base as needed.
 * The buffer is filled unless the compressed data ends first.
 *
 * @param stream a deflate stream open for reading.
 * @param buffer where the bytes go.
 * @param size most bytes to produce, 0 or more.
 * @return bytes produced, 0 at the end of the data (and at every read after
 *         it); a failure saved earlier in this open instead of the count;
 *         EK_PARAM_ERROR for a null stream, a negative size or a null buffer
 *         with a size; EK_OPEN_ERROR when closed; the base read's own negative
 *         status (not saved); EK_DATA_ERROR for corrupt data, a wrong check
 *         value or zlib data that needs a preset dictionary; EK_BUF_ERROR
 *         when the compressed data ends early (the base ended or the
 *         TOTAL_IN_MAX limit was reached); EK_MEM_ERROR; -2 (zlib's
 *         stream-state error) when the stream is open for writing. The failure
 *         is saved and error() gives zlib's code.
 */
EK_API int32_t ek_stream_zlib_read(ek_stream *stream, void *buffer, int32_t size);
/**
 * Deflates @p size bytes; full pieces of compressed data go to the base.
 *
 * @param stream a deflate stream open for writing.
 * @param buffer the bytes; borrowed for the call only.
 * @param size bytes to write, 0 or more.
 * @return @p size; EK_PARAM_ERROR for a null stream, a negative size or a
 *         null buffer with a size; EK_OPEN_ERROR when closed; EK_WRITE_ERROR
 *         when the base takes fewer bytes than given (after that, every
 *         write that fills a piece for the base fails too);
 *         EK_DATA_ERROR when zlib fails (error() gives its code) or the
 *         stream is open for reading.
 */
EK_API int32_t ek_stream_zlib_write(ek_stream *stream, const void *buffer, int32_t size);
/**
 * The deflate stream has no position.
 *
 * @param stream ignored.
 * @return always EK_TELL_ERROR.
 */
EK_API int64_t ek_stream_zlib_tell(ek_stream *stream);
/**
 * The deflate stream cannot seek.
 *
 * @param stream ignored.
 * @param offset ignored.
 * @param origin ignored.
 * @return always EK_SEEK_ERROR.
 */
EK_API int32_t ek_stream_zlib_seek(ek_stream *stream, int64_t offset, int32_t origin);
/**
 * Closes the stream and frees zlib's state. Writing: finishes the deflate
 * data and writes the tail, with the gzip or zlib trailer, to the base, which
 * stays open.
 *
 * @param stream a deflate stream.
 * @return EK_OK (also for a closed stream with no saved failure);
 *         EK_PARAM_ERROR for a null stream; EK_CLOSE_ERROR when a failure was
 *         saved, the base refused bytes, or the tail could not be written.
 */
EK_API int32_t ek_stream_zlib_close(ek_stream *stream);
/**
 * Gives zlib's last failing result code.
 *
 * @param stream a deflate stream.
 * @return that code, 0 if none; EK_PARAM_ERROR for a null stream.
 */
EK_API int32_t ek_stream_zlib_error(ek_stream *stream);
/**
 * Reads a property (see the table in the file's overview).
 *
 * @param stream a deflate stream.
 * @param property an EK_STREAM_PROP_* identifier.
 * @param value where the value is stored on success.
 * @return EK_OK; EK_PARAM_ERROR for a null stream or value; EK_EXIST_ERROR,
 *         @p *value untouched, for a property not answered.
 */
EK_API int32_t ek_stream_zlib_get_prop_int64(ek_stream *stream, int32_t property, int64_t *value);
/**
 * Sets a property (see the table in the file's overview). The level and
 * window bits are stored unchecked and checked by the next open.
 *
 * @param stream a deflate stream.
 * @param property EK_STREAM_PROP_TOTAL_IN_MAX, EK_STREAM_PROP_COMPRESS_LEVEL
 *        or EK_STREAM_PROP_COMPRESS_WINDOW.
 * @param value the value.
 * @return EK_OK; EK_PARAM_ERROR for a null stream; EK_EXIST_ERROR for another
 *         property.
 */
EK_API int32_t ek_stream_zlib_set_prop_int64(ek_stream *stream, int32_t property, int64_t value);
/**
 * Creates a closed deflate stream: level -1, window bits -15, no read limit.
 * The caller owns it and frees it with ek_stream_zlib_delete().
 *
 * @param handle where the new stream (or null) is also stored; may be null.
 * @return the new stream, or null when memory runs out.
 */
EK_API ek_stream *ek_stream_zlib_create(ek_stream **handle);
/**
 * Frees a deflate stream and sets the handle to null. zlib's state of a
 * stream left open is freed too, but no tail is written: close first. The
 * base is not touched.
 *
 * @param handle the caller's handle; may be null, may hold null.
 */
EK_API void ek_stream_zlib_delete(ek_stream **handle);
/**
 * Gives the deflate stream's operation table, for ek_stream_create().
 *
 * @return the address of ek_stream_zlib_vtbl.
 */
EK_API const ek_stream_vtbl *ek_stream_zlib_get_interface(void);

/** The deflate stream's operation table. */
extern EK_API const ek_stream_vtbl ek_stream_zlib_vtbl;

EK_EXTERN_C_END

#endif /* EK_STREAM_ZLIB_H */
