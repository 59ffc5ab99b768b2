/**
 * @file ek_stream_os.h
 * @brief The file stream: one local file through the C library's buffered
 * files (fopen, fread, fwrite, fseeko, ftello, fclose).
 *
 * It is the bottom of a stack: it has no base, no buffer of its own beyond
 * the C library's, and no properties (its table has no property slots, so
 * ek_stream_get_prop_int64() and ek_stream_set_prop_int64() answer
 * EK_PARAM_ERROR). It reads, writes, tells and seeks with 64-bit positions;
 * a seek past the end is allowed and a later write leaves a gap of zeros, as
 * the C library does.
 *
 * Open modes: READ without WRITE opens "rb" (the file must exist); else
 * APPEND opens "r+b" (the file must exist; read and write) and moves to its
 * end; else CREATE opens "wb" (creates the file or empties it); any other
 * combination, WRITE alone included, is EK_OPEN_ERROR.
 *
 * Errors: error() gives the errno of the last failing C library call (0 if
 * none since create); the statuses are EK_OPEN_ERROR, EK_READ_ERROR,
 * EK_WRITE_ERROR, EK_TELL_ERROR, EK_SEEK_ERROR and EK_CLOSE_ERROR. Written
 * bytes may sit in the C library's buffer until close, so a failing write
 * can surface only at close.
 *
 * Memory: create allocates the record; open allocates the C library's FILE.
 * Close the stream before deleting it: delete frees the record only, and a
 * file left open stays open.
 *
 * Threads: one stream is used by one thread at a time; the table is constant.
 */
#ifndef EK_STREAM_OS_H
#define EK_STREAM_OS_H

#include <stdio.h>

#include "ek_stream.h"

EK_EXTERN_C_BEGIN

/** The file stream's record. */
typedef struct ek_stream_os {
    ek_stream stream; /**< the stream header; its base is not used */
    int32_t error;    /**< errno of the last failing call, 0 if none */
    FILE *handle;     /**< the open file; null while closed */
} ek_stream_os;

EK_STATIC_ASSERT(offsetof(ek_stream_os, stream) == 0, "header must come first");

/**
 * Opens a file.
 *
 * @param stream a file stream.
 * @param path the file's path.
 * @param mode EK_OPEN_MODE_* flags, as the file's overview lists.
 * @return EK_OK; EK_PARAM_ERROR for a null stream or path; EK_OPEN_ERROR when
 *         the stream is open already, the mode selects nothing, or the file
 *         cannot be opened (error() gives errno); with APPEND, EK_SEEK_ERROR
 *         when the move to the end fails (the file stays open).
 */
EK_API int32_t ek_stream_os_open(ek_stream *stream, const char *path, int32_t mode);
/**
 * Asks whether a file is open.
 *
 * @param stream a file stream, or null.
 * @return EK_OK when open, else EK_OPEN_ERROR.
 */
EK_API int32_t ek_stream_os_is_open(ek_stream *stream);
/**
 * Reads up to @p size bytes from the file.
 *
 * @param stream a file stream.
 * @param buffer where the bytes go.
 * @param size most bytes to read, 0 or more.
 * @return bytes read, fewer than @p size only at the end of the file (0
 *         there); EK_PARAM_ERROR for a null stream, a negative size or a
 *         null buffer with a size; EK_OPEN_ERROR when closed; EK_READ_ERROR
 *         when the C library reports an error (error() gives errno).
 */
EK_API int32_t ek_stream_os_read(ek_stream *stream, void *buffer, int32_t size);
/**
 * Writes @p size bytes to the file, through the C library's buffer.
 *
 * @param stream a file stream.
 * @param buffer the bytes.
 * @param size bytes to write, 0 or more.
 * @return bytes written; EK_PARAM_ERROR for a null stream, a negative size or
 *         a null buffer with a size; EK_OPEN_ERROR when closed;
 *         EK_WRITE_ERROR when the C library reports an error (error() gives
 *         errno).
 */
EK_API int32_t ek_stream_os_write(ek_stream *stream, const void *buffer, int32_t size);
/**
 * Gives the position in the file.
 *
 * @param stream a file stream.
 * @return the position; EK_TELL_ERROR when closed or when ftello fails
 *         (error() gives errno).
 */
EK_API int64_t ek_stream_os_tell(ek_stream *stream);
/**
 * Moves the position in the file; past the end is allowed.
 *
 * @param stream a file stream.
 * @param offset bytes from @p origin.
 * @param origin EK_SEEK_SET, EK_SEEK_CUR or EK_SEEK_END.
 * @return EK_OK; EK_SEEK_ERROR for another origin, when closed, or when
 *         fseeko fails (error() gives errno).
 */
EK_API int32_t ek_stream_os_seek(ek_stream *stream, int64_t offset, int32_t origin);
/**
 * Closes the file, writing the C library's buffer out. The stream is closed
 * afterwards in every case.
 *
 * @param stream a file stream.
 * @return EK_OK, also for a stream already closed; EK_PARAM_ERROR for a null
 *         stream; EK_CLOSE_ERROR when fclose fails (error() gives errno).
 */
EK_API int32_t ek_stream_os_close(ek_stream *stream);
/**
 * Gives the errno of the last failing C library call.
 *
 * @param stream a file stream.
 * @return that errno, 0 if none since create; EK_PARAM_ERROR for a null
 *         stream.
 */
EK_API int32_t ek_stream_os_error(ek_stream *stream);
/**
 * Creates a closed file stream. The caller owns it and frees it with
 * ek_stream_os_delete().
 *
 * @param handle where the new stream (or null) is also stored; may be null.
 * @return the new stream, or null when memory runs out.
 */
EK_API ek_stream *ek_stream_os_create(ek_stream **handle);
/**
 * Frees a file stream's record and sets the handle to null. It does not
 * close the file: close first.
 *
 * @param handle the caller's handle; may be null, may hold null.
 */
EK_API void ek_stream_os_delete(ek_stream **handle);
/**
 * Gives the file stream's operation table, for ek_stream_create().
 *
 * @return the address of ek_stream_os_vtbl.
 */
EK_API const ek_stream_vtbl *ek_stream_os_get_interface(void);

/** The file stream's operation table; it has no property slots. */
extern EK_API const ek_stream_vtbl ek_stream_os_vtbl;

EK_EXTERN_C_END

#endif /* EK_STREAM_OS_H */
