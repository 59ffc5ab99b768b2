/**
 * @file ek_stream_isal.h
 * @brief The ISA-L stream: a reading-only stream that inflates gzip, zlib or
 * raw deflate data with Intel's ISA-L.
 *
 * The stream reads compressed bytes from its base (set with
 * ek_stream_set_base()) and hands out the inflated bytes. It neither writes,
 * tells nor seeks. It gives the same bytes as the deflate stream
 * (ek_stream_zlib.h) reading the same data, in about half its CPU time
 * (bench/isal/run.sh), but for one case: a dynamic block whose Huffman
 * code does not fill its code space, which zlib refuses, it decodes as its
 * codes say when the data uses none of the missing codes (gzip's trailer
 * still checks the bytes). It lives in the library ek_isal, beside libek, which
 * it reads its base through: link `-lek_isal -lek -lisal`. It is built only
 * where ISA-L is found.
 *
 * @par Framing
 * EK_STREAM_PROP_COMPRESS_WINDOW picks the format: 31 (the value after
 * create) gzip, 15 zlib, -15 raw deflate. Only these three values are
 * accepted, and only while the stream is closed: any other value, or any set
 * while the stream is open, returns EK_PARAM_ERROR and leaves the value in
 * force as it was. Open takes the framing from the property; it holds until
 * close, so a stream goes on reading as it was opened.
 *
 * @par Data
 * gzip: every member is read, one after the other, as one stream; a member
 * with no data adds nothing. After a member, a base that ends is the end of
 * the stream, and so are bytes that do not begin with the gzip magic
 * (1f 8b): they are read to the base's end and counted, never inflated, and
 * EK_STREAM_PROP_TRAILING_BYTES gives their number. A first member that does
 * not begin with the magic is an error. zlib and raw deflate: the stream ends
 * where the compressed data ends; bytes after it are left unread.
 *
 * @par Reading
 * ISA-L decodes ahead into an output buffer inside the record
 * (EK_STREAM_ISAL_OUTPUT_SIZE bytes) and reads hand out bytes from there; a
 * read with nothing buffered that asks for at least that much is decoded
 * straight into the caller's buffer. A read fills the caller's buffer unless
 * the data ends or fails first. The base is read in pieces of up to
 * EK_STREAM_ISAL_BUFFER_SIZE bytes, ahead of what the caller has asked for.
 *
 * @par Errors
 * Every byte that precedes a failure is handed out before it: a read that
 * meets a failure returns the good bytes it has, and the next read returns
 * the failure. So the bytes before a failure, and where it comes, do not
 * depend on the sizes of the reads. The failures:
 * - EK_BUF_ERROR, with error() ISAL_END_INPUT: the base ends, or the
 *   EK_STREAM_PROP_TOTAL_IN_MAX limit is reached, inside a member, its
 *   header or its trailer, or before any data at all.
 * - EK_DATA_ERROR, with error() one of ISA-L's negative codes: corrupt
 *   deflate data; a gzip header with an unknown magic or flags
 *   (ISAL_INVALID_WRAPPER) or a method other than deflate
 *   (ISAL_UNSUPPORTED_METHOD); a zlib header that fails its check
 *   (ISAL_INVALID_WRAPPER); a header CRC, CRC-32, length or Adler-32 that
 *   does not match (ISAL_INCORRECT_CHECKSUM). zlib data that asks for a
 *   preset dictionary gives EK_DATA_ERROR with error() ISAL_NEED_DICT.
 * - A failing base read: its own status, with error() left 0.
 *
 * Once a failure is found, error() gives its code (possibly while bytes
 * before it are still being handed out), every read after those bytes
 * returns the same status, and close returns EK_CLOSE_ERROR.
 *
 * @par Properties
 * - EK_STREAM_PROP_COMPRESS_WINDOW, get and set: the framing (above); 31
 *   after create.
 * - EK_STREAM_PROP_TOTAL_IN, get: the compressed bytes decoded since open,
 *   trailing bytes excluded. It runs ahead of the bytes handed out by what
 *   the stream holds in its buffers.
 * - EK_STREAM_PROP_TOTAL_OUT, get: the bytes handed to the caller since
 *   open.
 * - EK_STREAM_PROP_TOTAL_IN_MAX, get and set: the most bytes to take from
 *   the base since open, trailing bytes included; 0 or less (0 after create)
 *   means no limit.
 * - EK_STREAM_PROP_HEADER_SIZE, get: 0.
 * - EK_STREAM_PROP_TRAILING_BYTES, get: the bytes after the last gzip
 *   member, 0 when there were none.
 *
 * Any other identifier: EK_EXIST_ERROR, the value untouched. As with the
 * deflate stream, the limit takes effect at the next read from the base,
 * also while the stream is open: a limit reached inside a member is a
 * truncation, one reached between members the end of the stream.
 *
 * @par Life cycle
 * create, set properties, open, set the base, read, close, delete. One
 * object serves any number of open-close cycles: open starts the counters,
 * the trailing bytes and the saved failure afresh.
 *
 * @par Memory
 * create makes the one allocation: the record, about 400 KiB, holding
 * ISA-L's inflate state (its 32 KiB window included), the input buffer and
 * the output buffer. open, read and close allocate nothing. delete frees the
 * record, open or not.
 *
 * @par Threads
 * One stream belongs to one thread at a time; different streams may be used
 * by different threads at once. The stream starts no threads. The operation
 * table is constant and may be shared freely.
 */
#ifndef EK_STREAM_ISAL_H
#define EK_STREAM_ISAL_H

#include <isa-l/igzip_lib.h>

#include "ek_stream.h"

EK_EXTERN_C_BEGIN

/** Size of the input buffer in the record: the most compressed bytes asked of
 * the base at once. */
#define EK_STREAM_ISAL_BUFFER_SIZE 65536
/** Size of the output buffer in the record: the most inflated bytes held
 * ahead of the caller. ISA-L copies its 32 KiB history at the end of every
 * call, so a call fills this buffer rather than the caller's piece. */
#define EK_STREAM_ISAL_OUTPUT_SIZE (256 * 1024)

/**
 * The ISA-L stream's record, made by ek_stream_isal_create(). Its fields are
 * the stream's own: callers use the functions below and the properties, and
 * never write a field.
 */
typedef struct ek_stream_isal {
    ek_stream stream;                           /**< The stream header: table and base. */
    struct inflate_state inflate;               /**< ISA-L's state, its window included. */
    uint8_t buffer[EK_STREAM_ISAL_BUFFER_SIZE]; /**< Compressed bytes from the base. */
    uint8_t output[EK_STREAM_ISAL_OUTPUT_SIZE]; /**< Inflated bytes not yet handed out. */
    uint32_t output_start;   /**< Offset in output of the next byte to hand out. */
    uint32_t output_end;     /**< Offset in output after the last inflated byte. */
    int64_t total_in;        /**< Compressed bytes decoded, trailing bytes excluded. */
    int64_t total_out;       /**< Bytes handed to the caller since open. */
    int64_t total_in_max;    /**< Most bytes to take from the base; <= 0 no limit. */
    int64_t taken;           /**< Bytes taken from the base since open. */
    int64_t trailing_bytes;  /**< Bytes after the last gzip member. */
    int32_t window_bits;     /**< EK_STREAM_PROP_COMPRESS_WINDOW: 31, 15 or -15; 31 after create. */
    int32_t framing;         /**< window_bits as taken at open, in force until close. */
    int32_t mode;            /**< The open-mode flags of the last open. */
    int32_t error;           /**< ISA-L's code of the saved failure, 0 if none. */
    int32_t status;          /**< The saved failure's status, 0 if none. */
    int32_t phase;           /**< Where in the data the next byte belongs. */
    uint32_t header_count;   /**< Bytes of the current header piece seen. */
    uint32_t header_length;  /**< Length of the current header piece, when known. */
    uint32_t header_crc;     /**< CRC-32 of the gzip header so far. */
    uint8_t header_flags;    /**< FLG of the current gzip header. */
    uint8_t header_bytes[4]; /**< The start of a header piece. */
    uint8_t members;         /**< 1 once a gzip member has been read whole. */
    uint8_t base_ended;      /**< 1 once the base gave 0 bytes or the limit was reached. */
    uint8_t opened;          /**< 1 from a successful open until close. */
} ek_stream_isal;

EK_STATIC_ASSERT(offsetof(ek_stream_isal, stream) == 0, "header must come first");

/**
 * Opens the stream for reading, with the framing of
 * EK_STREAM_PROP_COMPRESS_WINDOW. Counters, trailing bytes and any saved
 * failure start afresh. Set the base before the first read.
 * @param stream an ISA-L stream.
 * @param path ignored; may be null.
 * @param mode EK_OPEN_MODE_READ, alone or with other flags but
 *        EK_OPEN_MODE_WRITE.
 * @return EK_OK; EK_PARAM_ERROR for a null stream; EK_OPEN_ERROR, the stream
 *         staying as it was, when it is open already, when mode asks to
 *         write or not to read, or when the window in the record is not 31,
 *         15 or -15.
 */
EK_API int32_t ek_stream_isal_open(ek_stream *stream, const char *path, int32_t mode);

/**
 * Tells whether the stream is open.
 * @param stream an ISA-L stream, or null.
 * @return EK_OK when open; EK_OPEN_ERROR when not, or for a null stream.
 */
EK_API int32_t ek_stream_isal_is_open(ek_stream *stream);

/**
 * Reads inflated bytes: fills the buffer unless the data ends or fails
 * first. The good bytes before a failure come first; the failure comes at
 * the next read.
 * @param stream an open ISA-L stream with its base set.
 * @param buffer where the bytes go; may be null when size is 0. The caller
 *        keeps it.
 * @param size the most bytes to read, 0 or more.
 * @return the bytes read, 1 or more; 0 at the end of the data (and for a
 *         size of 0 with no failure to report); EK_BUF_ERROR or
 *         EK_DATA_ERROR for data that is cut or corrupt, or the base's own
 *         status when a base read fails (see Errors above), returned again
 *         by every later read; EK_PARAM_ERROR for a null stream, a negative
 *         size or a null buffer with a size above 0; EK_OPEN_ERROR when the
 *         stream is not open.
 */
EK_API int32_t ek_stream_isal_read(ek_stream *stream, void *buffer, int32_t size);

/**
 * Refuses to write: the stream only reads.
 * @param stream ignored.
 * @param buffer ignored.
 * @param size ignored.
 * @return EK_WRITE_ERROR, always.
 */
EK_API int32_t ek_stream_isal_write(ek_stream *stream, const void *buffer, int32_t size);

/**
 * Refuses to tell a position.
 * @param stream ignored.
 * @return EK_TELL_ERROR, always.
 */
EK_API int64_t ek_stream_isal_tell(ek_stream *stream);

/**
 * Refuses to seek.
 * @param stream ignored.
 * @param offset ignored.
 * @param origin ignored.
 * @return EK_SEEK_ERROR, always.
 */
EK_API int32_t ek_stream_isal_seek(ek_stream *stream, int64_t offset, int32_t origin);

/**
 * Closes the stream; the base is left as it is. The properties and the
 * record stay for the next open.
 * @param stream an ISA-L stream.
 * @return EK_OK; EK_CLOSE_ERROR when a failure was found since the last
 *         open, whether or not a read returned it yet; EK_PARAM_ERROR for a
 *         null stream.
 */
EK_API int32_t ek_stream_isal_close(ek_stream *stream);

/**
 * The stream's saved error number: ISA-L's code of the failure found since
 * the last open (see Errors above), not a status.
 * @param stream an ISA-L stream.
 * @return ISA-L's code; 0 when there was none, or when the failure was the
 *         base's; EK_PARAM_ERROR for a null stream.
 */
EK_API int32_t ek_stream_isal_error(ek_stream *stream);

/**
 * Gets a property (see Properties above).
 * @param stream an ISA-L stream.
 * @param property an EK_STREAM_PROP_* identifier.
 * @param value where the value goes; untouched unless EK_OK is returned.
 * @return EK_OK; EK_EXIST_ERROR for an identifier the stream does not get;
 *         EK_PARAM_ERROR for a null stream or value.
 */
EK_API int32_t ek_stream_isal_get_prop_int64(ek_stream *stream, int32_t property, int64_t *value);

/**
 * Sets a property (see Properties above): EK_STREAM_PROP_COMPRESS_WINDOW
 * while the stream is closed, EK_STREAM_PROP_TOTAL_IN_MAX at any time.
 * @param stream an ISA-L stream.
 * @param property an EK_STREAM_PROP_* identifier.
 * @param value the new value.
 * @return EK_OK; EK_PARAM_ERROR for a null stream, or for a window other
 *         than 31, 15 or -15 or set while the stream is open (the value in
 *         force stays); EK_EXIST_ERROR for an identifier the stream does not
 *         set.
 */
EK_API int32_t ek_stream_isal_set_prop_int64(ek_stream *stream, int32_t property, int64_t value);

/**
 * Creates a closed ISA-L stream with window 31, no limit and no base. The
 * caller owns it and frees it with ek_stream_isal_delete().
 * @param handle where the new stream is stored as well, when not null; null
 *        is stored when memory runs out.
 * @return the new stream, or null when memory runs out.
 */
EK_API ek_stream *ek_stream_isal_create(ek_stream **handle);

/**
 * Frees a stream made by ek_stream_isal_create(), open or not, and sets the
 * caller's handle to null. The base is neither closed nor deleted.
 * @param handle the address of the caller's handle; a null address, or a
 *        null handle, does nothing.
 */
EK_API void ek_stream_isal_delete(ek_stream **handle);

/**
 * The ISA-L stream's operation table, for ek_stream_create().
 * @return the constant table, shared by every ISA-L stream.
 */
EK_API const ek_stream_vtbl *ek_stream_isal_get_interface(void);

EK_EXTERN_C_END

#endif /* EK_STREAM_ISAL_H */
