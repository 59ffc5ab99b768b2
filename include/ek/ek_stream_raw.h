/**
 * @file ek_stream_raw.h
 * @brief The raw pass-through stream: bytes go unchanged to and from the
 * base, counted, with an optional limit on reading.
 *
 * Reads, writes, tell, seek and error() go through the dispatch to the base;
 * the stream adds its counts and stops reads at EK_STREAM_PROP_TOTAL_IN_MAX
 * bytes when that is set above 0. It is open exactly when its base is: open
 * does nothing, and close leaves the base open. The counts run from create
 * (open does not reset them), and writes count toward the read limit too.
 *
 * Properties (ek_stream_raw_get_prop_int64(), ek_stream_raw_set_prop_int64()):
 *  - EK_STREAM_PROP_TOTAL_IN, get: bytes passed in either direction since
 *    create.
 *  - EK_STREAM_PROP_TOTAL_OUT, get: the same count.
 *  - EK_STREAM_PROP_TOTAL_IN_MAX, set only: reads stop (return 0) once
 *    TOTAL_IN reaches it; below 1 (0 after create) means no limit. Takes
 *    effect at the next read.
 *  - Any other identifier, or a get of the limit: EK_EXIST_ERROR.
 *
 * Memory: create allocates the record, nothing else is allocated. The base is
 * borrowed. Threads: one stream is used by one thread at a time.
 */
#ifndef EK_STREAM_RAW_H
#define EK_STREAM_RAW_H

#include "ek_stream.h"

EK_EXTERN_C_BEGIN

/** The raw stream's record. */
typedef struct ek_stream_raw {
    ek_stream stream;     /**< the stream header; base: the stream passed through */
    int64_t total_in;     /**< bytes passed, in either direction */
    int64_t total_out;    /**< the same count */
    int64_t total_in_max; /**< read limit; < 1 means none */
} ek_stream_raw;

EK_STATIC_ASSERT(offsetof(ek_stream_raw, stream) == 0, "header must come first");

/**
 * Does nothing: the stream is open when its base is.
 *
 * @param stream a raw stream.
 * @param path ignored.
 * @param mode ignored.
 * @return EK_OK; EK_PARAM_ERROR for a null stream.
 */
EK_API int32_t ek_stream_raw_open(ek_stream *stream, const char *path, int32_t mode);
/**
 * Asks whether the base is open.
 *
 * @param stream a raw stream.
 * @return the base's answer through ek_stream_is_open() (EK_STREAM_ERROR
 *         without a base); EK_STREAM_ERROR for a null stream.
 */
EK_API int32_t ek_stream_raw_is_open(ek_stream *stream);
/**
 * Reads up to @p size bytes from the base, fewer when the read limit is
 * nearer.
 *
 * @param stream a raw stream.
 * @param buffer where the bytes go.
 * @param size most bytes to read, 0 or more.
 * @return bytes read (0 at the base's end or at the limit), or the base's
 *         negative status; EK_PARAM_ERROR for a null stream or a negative
 *         size.
 */
EK_API int32_t ek_stream_raw_read(ek_stream *stream, void *buffer, int32_t size);
/**
 * Writes @p size bytes to the base.
 *
 * @param stream a raw stream.
 * @param buffer the bytes.
 * @param size bytes to write, 0 or more.
 * @return what the base's write returns (bytes written, or a negative
 *         status); EK_PARAM_ERROR for a null stream or a negative size.
 */
EK_API int32_t ek_stream_raw_write(ek_stream *stream, const void *buffer, int32_t size);
/**
 * Gives the base's position.
 *
 * @param stream a raw stream.
 * @return the base's answer through ek_stream_tell(); EK_PARAM_ERROR for a
 *         null stream.
 */
EK_API int64_t ek_stream_raw_tell(ek_stream *stream);
/**
 * Moves the base's position; the counts do not change.
 *
 * @param stream a raw stream.
 * @param offset bytes from @p origin.
 * @param origin EK_SEEK_SET, EK_SEEK_CUR or EK_SEEK_END.
 * @return the base's answer through ek_stream_seek(); EK_PARAM_ERROR for a
 *         null stream.
 */
EK_API int32_t ek_stream_raw_seek(ek_stream *stream, int64_t offset, int32_t origin);
/**
 * Does nothing; the base stays open.
 *
 * @param stream a raw stream.
 * @return EK_OK; EK_PARAM_ERROR for a null stream.
 */
EK_API int32_t ek_stream_raw_close(ek_stream *stream);
/**
 * Gives the base's saved error number.
 *
 * @param stream a raw stream.
 * @return the base's answer through ek_stream_error(); EK_PARAM_ERROR for a
 *         null stream.
 */
EK_API int32_t ek_stream_raw_error(ek_stream *stream);
/**
 * Reads a count (see the list in the file's overview).
 *
 * @param stream a raw stream.
 * @param property EK_STREAM_PROP_TOTAL_IN or EK_STREAM_PROP_TOTAL_OUT.
 * @param value where the value is stored on success.
 * @return EK_OK; EK_PARAM_ERROR for a null stream or value; EK_EXIST_ERROR
 *         for another property.
 */
EK_API int32_t ek_stream_raw_get_prop_int64(ek_stream *stream, int32_t property, int64_t *value);
/**
 * Sets the read limit.
 *
 * @param stream a raw stream.
 * @param property EK_STREAM_PROP_TOTAL_IN_MAX.
 * @param value the limit; below 1 means none.
 * @return EK_OK; EK_PARAM_ERROR for a null stream; EK_EXIST_ERROR for another
 *         property.
 */
EK_API int32_t ek_stream_raw_set_prop_int64(ek_stream *stream, int32_t property, int64_t value);
/**
 * Creates a raw stream with no base, no limit and zero counts. The caller
 * owns it and frees it with ek_stream_raw_delete().
 *
 * @param handle where the new stream (or null) is also stored; may be null.
 * @return the new stream, or null when memory runs out.
 */
EK_API ek_stream *ek_stream_raw_create(ek_stream **handle);
/**
 * Frees a raw stream and sets the handle to null; the base is not touched.
 *
 * @param handle the caller's handle; may be null, may hold null.
 */
EK_API void ek_stream_raw_delete(ek_stream **handle);

/** The raw stream's operation table (there is no get-interface function:
 * use its address). */
extern EK_API const ek_stream_vtbl ek_stream_raw_vtbl;

EK_EXTERN_C_END

#endif /* EK_STREAM_RAW_H */
