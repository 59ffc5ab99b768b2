/**
 * @file ek_stream.h
 * @brief The stream interface: the stream header, the operation table, the
 * dispatch functions and the copy functions.
 *
 * Every stream is a record that begins with an ek_stream header (operation
 * table, base stream). Streams stack: a compressing stream reads from or
 * writes to its base through ek_stream_read() and ek_stream_write(). The
 * dispatch functions below work on any stream through its table; each stream
 * type also has functions of its own with the same shape
 * (ek_stream_zlib_read(), ...), which skip the dispatch's checks.
 *
 * A stream's life: create (the type's create function or ek_stream_create()),
 * set properties, open, set the base, read or write, close, delete. Properties
 * that shape the data take effect at the next open; each type's header says
 * which.
 *
 * Ownership: a stream is created by its type's create function and deleted
 * by whoever created it, after it was closed. Setting a base passes no
 * ownership: the caller closes and deletes the base after the stream above
 * it is closed. Delete never closes a stream and never touches its base.
 *
 * Memory: the dispatch and copy functions allocate nothing; the copy
 * functions move data through a 16384-byte buffer in their own frame.
 *
 * Threads: one stream is used by one thread at a time; different streams
 * may be used by different threads at once. The operation tables are
 * constant and may be shared freely.
 */
#ifndef EK_STREAM_H
#define EK_STREAM_H

#include <stddef.h>

#include "ek_base.h"

EK_EXTERN_C_BEGIN

/** A stream: the header every stream record begins with (see struct ek_stream). */
typedef struct ek_stream ek_stream;

/** A read function as the copy functions take it: the shape of
 * ek_stream_read(), returning the bytes read, 0 at the end, or a negative
 * status. */
typedef int32_t (*ek_stream_read_fn)(ek_stream *stream, void *buffer, int32_t size);
/** A write function as the copy functions take it: the shape of
 * ek_stream_write(), returning the bytes written or a negative status. */
typedef int32_t (*ek_stream_write_fn)(ek_stream *stream, const void *buffer, int32_t size);

/**
 * A stream type's operation table: one constant table per type, shared by
 * all its streams. A type may leave a slot null; the dispatch functions then
 * refuse the operation. Each slot has the meaning of the dispatch function of
 * the same name.
 */
typedef struct ek_stream_vtbl {
    /** Opens the stream with a set of EK_OPEN_MODE_* flags; the path means
     * something to the file stream only. EK_OK or a negative status. */
    int32_t (*open)(ek_stream *stream, const char *path, int32_t mode);
    /** EK_OK when open, any other value when not. */
    int32_t (*is_open)(ek_stream *stream);
    /** Bytes read, 0 at the end of the stream, or a negative status. */
    int32_t (*read)(ek_stream *stream, void *buffer, int32_t size);
    /** Bytes written, or a negative status. */
    int32_t (*write)(ek_stream *stream, const void *buffer, int32_t size);
    /** The position, or a negative status. */
    int64_t (*tell)(ek_stream *stream);
    /** Moves the position by an offset from an EK_SEEK_* origin; EK_OK or a
     * negative status. */
    int32_t (*seek)(ek_stream *stream, int64_t offset, int32_t origin);
    /** Ends the data (a compressing stream writes its tail) and closes;
     * EK_OK or a negative status. */
    int32_t (*close)(ek_stream *stream);
    /** The type's own saved error number (not a status code). */
    int32_t (*error)(ek_stream *stream);
    /** Allocates a record, stores it through handle when handle is not null,
     * and returns it (null when memory runs out). */
    ek_stream *(*create)(ek_stream **handle);
    /** Frees *handle (if any) and sets it to null. */
    void (*destroy)(ek_stream **handle);
    /** Stores a property's value; EK_OK, or EK_EXIST_ERROR for a property
     * the type does not answer. */
    int32_t (*get_prop_int64)(ek_stream *stream, int32_t property, int64_t *value);
    /** Sets a property; EK_OK, or EK_EXIST_ERROR for a property the type does
     * not answer. */
    int32_t (*set_prop_int64)(ek_stream *stream, int32_t property, int64_t value);
} ek_stream_vtbl;

/** The header every stream record begins with. */
struct ek_stream {
    const ek_stream_vtbl *vtbl; /**< set by the type's create, never changed */
    ek_stream *base;            /**< borrowed stream beneath this one, or null */
};

EK_STATIC_ASSERT(offsetof(ek_stream, vtbl) == 0, "vtbl must come first");
EK_STATIC_ASSERT(offsetof(ek_stream, base) == sizeof(void *), "base must follow vtbl");

/**
 * Opens a stream through its table.
 *
 * @param stream the stream.
 * @param path what to open; only the file stream uses it (others ignore it
 *        and accept null).
 * @param mode EK_OPEN_MODE_* flags.
 * @return the type's answer (EK_OK when opened); EK_STREAM_ERROR for a null
 *         stream, a null table or a type without open.
 */
EK_API int32_t ek_stream_open(ek_stream *stream, const char *path, int32_t mode);
/**
 * Asks whether a stream is open.
 *
 * @param stream the stream.
 * @return EK_OK when open, the type's other answer (usually EK_OPEN_ERROR)
 *         when not; EK_STREAM_ERROR for a null stream, a null table or a type
 *         without is-open.
 */
EK_API int32_t ek_stream_is_open(ek_stream *stream);
/**
 * Reads up to @p size bytes.
 *
 * @param stream the stream.
 * @param buffer where the bytes go; at least @p size bytes.
 * @param size most bytes to read, 0 to INT32_MAX.
 * @return bytes read (0 at the end of the stream), or the type's negative
 *         status; EK_PARAM_ERROR for a null stream, a null table or a type
 *         without read; EK_STREAM_ERROR when the stream is not open.
 */
EK_API int32_t ek_stream_read(ek_stream *stream, void *buffer, int32_t size);
/**
 * Writes @p size bytes.
 *
 * @param stream the stream.
 * @param buffer the bytes.
 * @param size bytes to write, 0 to INT32_MAX. A size of 0 returns 0 at once,
 *        before any other test.
 * @return bytes written (a stream that wrote fewer than @p size failed), or
 *         the type's negative status; EK_PARAM_ERROR for a null stream, a null
 *         table or a type without write; EK_STREAM_ERROR when the stream is
 *         not open.
 */
EK_API int32_t ek_stream_write(ek_stream *stream, const void *buffer, int32_t size);
/**
 * Gives the stream's position.
 *
 * @param stream the stream.
 * @return the position (0 or more), or the type's negative status (streams
 *         that cannot tell give EK_TELL_ERROR); EK_PARAM_ERROR for a null
 *         stream, a null table or a type without tell; EK_STREAM_ERROR when
 *         the stream is not open.
 */
EK_API int64_t ek_stream_tell(ek_stream *stream);
/**
 * Moves the stream's position.
 *
 * @param stream the stream.
 * @param offset bytes from @p origin.
 * @param origin EK_SEEK_SET, EK_SEEK_CUR or EK_SEEK_END.
 * @return EK_OK, or the type's negative status (streams that cannot seek
 *         give EK_SEEK_ERROR); EK_PARAM_ERROR for a null stream, a null table
 *         or a type without seek; EK_STREAM_ERROR when the stream is not open;
 *         EK_SEEK_ERROR for a negative offset from EK_SEEK_SET.
 */
EK_API int32_t ek_stream_seek(ek_stream *stream, int64_t offset, int32_t origin);
/**
 * Closes an open stream: a compressing stream writes what it still holds
 * to its base. The base stays open.
 *
 * @param stream the stream.
 * @return EK_OK, or the type's negative status (usually EK_CLOSE_ERROR);
 *         EK_PARAM_ERROR for a null stream, a null table or a type without
 *         close; EK_STREAM_ERROR when the stream is not open.
 */
EK_API int32_t ek_stream_close(ek_stream *stream);
/**
 * Gives the type's own saved error number: the file stream's errno, zlib's
 * or libzstd's code, ...; each type's header says which.
 *
 * @param stream the stream.
 * @return the number, 0 when none was saved; EK_PARAM_ERROR for a null
 *         stream, a null table or a type without error.
 */
EK_API int32_t ek_stream_error(ek_stream *stream);
/**
 * Reads a property; allowed open or closed.
 *
 * @param stream the stream.
 * @param property an EK_STREAM_PROP_* identifier.
 * @param value where the value is stored on success.
 * @return EK_OK, or the type's answer (EK_EXIST_ERROR for a property it does
 *         not answer); EK_PARAM_ERROR for a null stream, a null table or a
 *         type without properties (the file stream).
 */
EK_API int32_t ek_stream_get_prop_int64(ek_stream *stream, int32_t property, int64_t *value);
/**
 * Sets a property; allowed open or closed (each type says when a value takes
 * effect).
 *
 * @param stream the stream.
 * @param property an EK_STREAM_PROP_* identifier.
 * @param value the value.
 * @return EK_OK, or the type's answer (EK_EXIST_ERROR for a property it does
 *         not answer, EK_PARAM_ERROR for a value some types check at once);
 *         EK_PARAM_ERROR for a null stream, a null table or a type without
 *         properties (the file stream).
 */
EK_API int32_t ek_stream_set_prop_int64(ek_stream *stream, int32_t property, int64_t value);

/**
 * Stacks @p stream on @p base: the stream reads or writes its compressed
 * side through the base. No ownership passes; the base must outlive the
 * stream's use of it (until the stream is closed).
 *
 * @param stream the upper stream.
 * @param base the stream beneath it, or null.
 * @return EK_OK, or EK_PARAM_ERROR for a null stream.
 */
EK_API int32_t ek_stream_set_base(ek_stream *stream, ek_stream *base);
/**
 * Gives a stream's operation table.
 *
 * @param stream the stream, or null.
 * @return the table, or null for a null stream.
 */
EK_API const ek_stream_vtbl *ek_stream_get_interface(ek_stream *stream);
/**
 * Creates a stream of the table's type, as the type's own create function
 * does. The caller owns the stream and deletes it with ek_stream_delete() or
 * the type's delete function.
 *
 * @param handle where the new stream (or null when memory runs out) is
 *        stored; must not be null.
 * @param vtbl the type's table (ek_stream_zlib_get_interface(), ...).
 * @return the new stream; null when memory runs out, and null with
 *         @p *handle untouched when @p handle or @p vtbl is null or the table
 *         has no create slot.
 */
EK_API ek_stream *ek_stream_create(ek_stream **handle, const ek_stream_vtbl *vtbl);
/**
 * Deletes a stream through its table's delete slot, when there is one. The
 * stream should be closed first; delete never closes it and never touches
 * its base.
 *
 * @param handle the caller's handle; may be null, may hold null. @p *handle
 *        is null afterwards in every case.
 */
EK_API void ek_stream_delete(ek_stream **handle);

/**
 * Copies exactly @p length bytes from @p source to @p target through the
 * dispatch. Bytes already written stay written on failure.
 *
 * @param target the stream written to.
 * @param source the stream read from.
 * @param length bytes to copy; 0 or less copies nothing.
 * @return EK_OK, or EK_STREAM_ERROR when a read fails or ends before
 *         @p length, or a write takes fewer bytes than given.
 */
EK_API int32_t ek_stream_copy(ek_stream *target, ek_stream *source, int32_t length);
/**
 * As ek_stream_copy(), through the given functions.
 *
 * @param target the stream written to.
 * @param write_fn the write function, or null for ek_stream_write().
 * @param source the stream read from.
 * @param read_fn the read function, or null for ek_stream_read().
 * @param length bytes to copy; 0 or less copies nothing.
 * @return EK_OK, or EK_STREAM_ERROR when a read fails, ends early or claims
 *         more bytes than asked, or a write takes fewer bytes than given.
 */
EK_API int32_t ek_stream_copy_stream(ek_stream *target, ek_stream_write_fn write_fn,
                                     ek_stream *source, ek_stream_read_fn read_fn, int32_t length);
/**
 * Copies from @p source to @p target until the source reports its end (a
 * read of 0 bytes). Bytes already written stay written on failure.
 *
 * @param target the stream written to.
 * @param source the stream read from.
 * @return EK_OK, or EK_STREAM_ERROR when a read fails or a write takes fewer
 *         bytes than given.
 */
EK_API int32_t ek_stream_copy_to_end(ek_stream *target, ek_stream *source);
/**
 * As ek_stream_copy_to_end(), through the given functions.
 *
 * @param target the stream written to.
 * @param write_fn the write function, or null for ek_stream_write().
 * @param source the stream read from.
 * @param read_fn the read function, or null for ek_stream_read().
 * @return EK_OK, or EK_STREAM_ERROR when a read fails or claims more bytes
 *         than asked, or a write takes fewer bytes than given.
 */
EK_API int32_t ek_stream_copy_stream_to_end(ek_stream *target, ek_stream_write_fn write_fn,
                                            ek_stream *source, ek_stream_read_fn read_fn);

EK_EXTERN_C_END

#endif /* EK_STREAM_H */
