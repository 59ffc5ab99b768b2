/*
 * The stream interface: every stream is a record that begins with an
 * ek_stream header (operation table, base stream). Streams stack: a
 * compressing stream reads from or writes to its base through
 * ek_stream_read and ek_stream_write.
 *
 * Ownership: a stream is created by its type's create function and deleted
 * by whoever created it, after it was closed. Setting a base passes no
 * ownership; delete never closes a stream and never touches its base.
 */
#ifndef EK_STREAM_H
#define EK_STREAM_H

#include <stddef.h>

#include "ek_base.h"

EK_EXTERN_C_BEGIN

typedef struct ek_stream ek_stream;

/* Read and write functions accepted by the copy functions. */
typedef int32_t (*ek_stream_read_fn)(ek_stream *stream, void *buffer, int32_t size);
typedef int32_t (*ek_stream_write_fn)(ek_stream *stream, const void *buffer, int32_t size);

/* A stream type's operation table. A type may leave a slot null; the dispatch
 * functions below then refuse the operation. */
typedef struct ek_stream_vtbl {
    int32_t (*open)(ek_stream *stream, const char *path, int32_t mode);
    /* EK_OK when open, any other value when not. */
    int32_t (*is_open)(ek_stream *stream);
    /* Bytes read, 0 at the end of the stream, or a negative status. */
    int32_t (*read)(ek_stream *stream, void *buffer, int32_t size);
    /* Bytes written, or a negative status. */
    int32_t (*write)(ek_stream *stream, const void *buffer, int32_t size);
    int64_t (*tell)(ek_stream *stream);
    int32_t (*seek)(ek_stream *stream, int64_t offset, int32_t origin);
    int32_t (*close)(ek_stream *stream);
    /* The type's own saved error number (not a status code). */
    int32_t (*error)(ek_stream *stream);
    /* Allocates a record, stores it through handle when handle is not null,
     * and returns it (null when memory runs out). */
    ek_stream *(*create)(ek_stream **handle);
    /* Frees *handle (if any) and sets it to null. */
    void (*destroy)(ek_stream **handle);
    int32_t (*get_prop_int64)(ek_stream *stream, int32_t property, int64_t *value);
    int32_t (*set_prop_int64)(ek_stream *stream, int32_t property, int64_t value);
} ek_stream_vtbl;

/* The header every stream record begins with. */
struct ek_stream {
    const ek_stream_vtbl *vtbl; /* set by the type's create, never changed */
    ek_stream *base;            /* borrowed stream beneath this one, or null */
};

EK_STATIC_ASSERT(offsetof(ek_stream, vtbl) == 0, "vtbl must come first");
EK_STATIC_ASSERT(offsetof(ek_stream, base) == sizeof(void *), "base must follow vtbl");

/* Dispatch. Refusals: a null handle, a null table or an empty slot give
 * EK_STREAM_ERROR for open and is_open, EK_PARAM_ERROR for the others.
 * read, write, tell, seek and close first ask the stream's is-open slot and
 * return EK_STREAM_ERROR when it is not open. */
EK_API int32_t ek_stream_open(ek_stream *stream, const char *path, int32_t mode);
EK_API int32_t ek_stream_is_open(ek_stream *stream);
EK_API int32_t ek_stream_read(ek_stream *stream, void *buffer, int32_t size);
/* A size of 0 returns 0 at once, before any other test. */
EK_API int32_t ek_stream_write(ek_stream *stream, const void *buffer, int32_t size);
EK_API int64_t ek_stream_tell(ek_stream *stream);
/* A negative offset from EK_SEEK_SET gives EK_SEEK_ERROR. */
EK_API int32_t ek_stream_seek(ek_stream *stream, int64_t offset, int32_t origin);
EK_API int32_t ek_stream_close(ek_stream *stream);
EK_API int32_t ek_stream_error(ek_stream *stream);
EK_API int32_t ek_stream_get_prop_int64(ek_stream *stream, int32_t property, int64_t *value);
EK_API int32_t ek_stream_set_prop_int64(ek_stream *stream, int32_t property, int64_t value);

/* Stores base (may be null) in the stream's header. Returns EK_OK, or
 * EK_PARAM_ERROR for a null stream. */
EK_API int32_t ek_stream_set_base(ek_stream *stream, ek_stream *base);
/* The stream's table, or null for a null handle. */
EK_API const ek_stream_vtbl *ek_stream_get_interface(ek_stream *stream);
/* Creates a stream of the table's type; null (and *handle untouched) when
 * handle or vtbl is null or the table has no create slot. */
EK_API ek_stream *ek_stream_create(ek_stream **handle, const ek_stream_vtbl *vtbl);
/* Deletes through the table's delete slot when there is one; *handle is
 * null afterwards in every case. */
EK_API void ek_stream_delete(ek_stream **handle);

/* Copy functions: the target comes first. They move data through one
 * 16384-byte buffer in their own frame and return EK_OK or EK_STREAM_ERROR.
 * Bytes already written stay written on failure. */

/* Copies exactly length bytes; a source that ends early is an error. */
EK_API int32_t ek_stream_copy(ek_stream *target, ek_stream *source, int32_t length);
/* As ek_stream_copy with the given functions (null: the dispatch's). */
EK_API int32_t ek_stream_copy_stream(ek_stream *target, ek_stream_write_fn write_fn,
                                     ek_stream *source, ek_stream_read_fn read_fn, int32_t length);
/* Copies until the source reports its end. */
EK_API int32_t ek_stream_copy_to_end(ek_stream *target, ek_stream *source);
EK_API int32_t ek_stream_copy_stream_to_end(ek_stream *target, ek_stream_write_fn write_fn,
                                            ek_stream *source, ek_stream_read_fn read_fn);

EK_EXTERN_C_END

#endif /* EK_STREAM_H */
