/**
 * @file ek_stream_mem.h
 * @brief The memory stream: a stream over bytes held in memory.
 *
 * `ek_stream_mem` is a bottom stream, like the file stream: it has no base
 * and stacks under any other stream, so that a compressing stream can read
 * its input from a buffer or write its output into one. It works in one of
 * three ways, chosen by the function that opens it:
 *
 * - **Reading** (ek_stream_mem_open_read): over the caller's bytes, which
 *   are borrowed, never copied and never changed. Reads deliver them in
 *   order; 0 at their end. Writes fail with EK_WRITE_ERROR.
 * - **Writing into a grown buffer** (ek_stream_mem_open_write): the stream
 *   allocates and owns the buffer, doubling its room as writes need it, up
 *   to the limit EK_STREAM_PROP_SIZE_MAX. A write that would end past the
 *   limit fails with EK_WRITE_ERROR and writes nothing; a write for which
 *   memory cannot be had fails with EK_MEM_ERROR and writes nothing.
 *   ek_stream_mem_take_buffer hands the bytes to the caller, who frees them
 *   with ek_stream_mem_free.
 * - **Writing into a fixed buffer** (ek_stream_mem_open_fixed): into the
 *   caller's buffer of a given capacity, which the stream never reallocates.
 *   A write that does not fit whole writes the bytes that fit, which stay
 *   written, moves the position past them and returns EK_WRITE_ERROR (so a
 *   copy function stops there); ek_stream_mem_tell or
 *   ek_stream_mem_get_buffer tell how many were kept.
 *
 * In both writing ways the stream also reads back what it holds, from the
 * position on, as a file opened for update does. The bytes a write is given
 * may lie in the buffer it writes into (the grown buffer, as
 * ek_stream_mem_get_buffer gives it, or the fixed one), overlapping where
 * they go: they are written as they were before the write, also when the
 * write grows the buffer and so moves it.
 *
 * **Positions.** The stream holds `size` bytes: the caller's bytes when
 * reading, else the end of the furthest write. Tell gives the position of
 * the next byte read or written. Seek (EK_SEEK_SET, EK_SEEK_CUR, EK_SEEK_END
 * from the start, the position and `size`) moves to any position from 0 to
 * `size` when reading; a target below 0 or past `size` is EK_SEEK_ERROR and
 * leaves the position where it was. When writing, any position of 0 or more
 * may be set: as with a file, the next write there first fills the gap from
 * `size` with zeros (a read there gives 0 bytes, and a seek alone changes no
 * byte). Past the capacity of a fixed buffer nothing fits, so such a write
 * fails as above.
 *
 * **Generic open.** ek_stream_mem_open (the `open` slot of the operation
 * table, reached through ek_stream_open) ignores the path and chooses from
 * the mode flags, tested in this order:
 * - EK_OPEN_MODE_READ set and EK_OPEN_MODE_WRITE clear: reads, from the
 *   start, the grown buffer the stream keeps from an earlier opening (see
 *   Memory; after ek_stream_mem_take_buffer it holds nothing); with
 *   EK_OPEN_MODE_APPEND as well, from its end. A stream that keeps no grown
 *   buffer of its own (never opened, or last opened over a caller's buffer)
 *   gives EK_OPEN_ERROR. So a stream written and closed can be opened again
 *   to read what was written.
 * - else EK_OPEN_MODE_APPEND set: writes into a grown buffer, keeping the
 *   bytes of the one kept from an earlier opening if any, the position at
 *   their end.
 * - else EK_OPEN_MODE_WRITE or EK_OPEN_MODE_CREATE set: writes into a new,
 *   empty grown buffer.
 * - else (no flag of these): EK_OPEN_ERROR.
 * A stream can read a caller's buffer or write into one only through the
 * functions of this header made for that.
 *
 * **Properties** (ek_stream_mem_get_prop_int64, ek_stream_mem_set_prop_int64):
 * - EK_STREAM_PROP_TOTAL_IN (get): bytes that passed since the last open, in
 *   either direction (each read's and each write's count; the bytes kept by
 *   a fixed-buffer write that did not fit whole count too, the zeros that
 *   fill a gap do not).
 * - EK_STREAM_PROP_TOTAL_OUT (get): the same count.
 * - EK_STREAM_PROP_SIZE_MAX (get, set): the most bytes a grown buffer may
 *   hold, 0 to EK_STREAM_MEM_SIZE_MAX_LIMIT (2^62); other values are
 *   EK_PARAM_ERROR and change nothing. EK_STREAM_MEM_SIZE_MAX_LIMIT after
 *   create, which memory runs out long before. It may be set at any time,
 *   open or not, and is checked at every write into a grown buffer; lowering
 *   it below what the buffer holds drops nothing. It has no effect on the
 *   read and fixed-buffer ways, whose limit is the caller's size.
 * Any other identifier, and a set of the TOTAL_* properties: EK_EXIST_ERROR.
 *
 * **Errors.** Calls with a null stream, a negative size, or a null buffer
 * with a size above 0 return EK_PARAM_ERROR, except tell and seek, which
 * answer EK_TELL_ERROR and EK_SEEK_ERROR as the file stream does. On a
 * stream that is not open, read and write return EK_OPEN_ERROR, tell
 * EK_TELL_ERROR and seek EK_SEEK_ERROR (the dispatch answers
 * EK_STREAM_ERROR before they are reached). These refusals are not saved.
 * ek_stream_mem_error gives the errno-style number of the last failure
 * since create (0 if none; never reset): EFBIG for a write past
 * EK_STREAM_PROP_SIZE_MAX, ENOSPC for a fixed buffer that is full, ENOMEM
 * for memory that could not be had, EBADF for a write to a stream opened
 * for reading, EINVAL for a seek that fails on an open stream (an origin
 * not listed, a target not allowed).
 *
 * **Memory and ownership.** Create makes one allocation, the record. A read
 * or fixed buffer stays the caller's: it must outlive the stream's use of it
 * (until the next open or delete), and the caller must not change a read
 * buffer or touch a fixed one while the stream uses it. A grown buffer is
 * the stream's, made with the C library's allocator: open_write allocates
 * nothing; a write that needs more room doubles the room (from 4 KiB) until
 * the bytes fit, but never past the limit, so the room may exceed the bytes
 * held. The buffer lives on after close, so that the stack above can be
 * closed before the bytes are collected, until the caller takes it or the
 * stream is opened again (any open except the generic reading and
 * appending ones above, which reuse it) or deleted. Close never frees
 * anything.
 *
 * **Threads.** One stream belongs to one thread at a time; different streams
 * may be used by different threads at once, also several reading streams
 * over the same caller's bytes. The operation table is constant and may be
 * shared freely.
 */
#ifndef EK_STREAM_MEM_H
#define EK_STREAM_MEM_H

#include "ek_stream.h"

EK_EXTERN_C_BEGIN

/** The largest value of EK_STREAM_PROP_SIZE_MAX (2^62), and its value after
 * create: a grown buffer meets no limit but the memory of the machine. */
#define EK_STREAM_MEM_SIZE_MAX_LIMIT (INT64_C(1) << 62)

/** How a memory stream was last opened; the `way` field of the record. */
typedef enum ek_stream_mem_way {
    EK_STREAM_MEM_NONE = 0,  /**< never opened */
    EK_STREAM_MEM_READ = 1,  /**< reading (the caller's bytes, or its own kept ones) */
    EK_STREAM_MEM_GROWN = 2, /**< writing into the stream's own buffer */
    EK_STREAM_MEM_FIXED = 3  /**< writing into the caller's fixed buffer */
} ek_stream_mem_way;

/** The memory stream's record. The fields are for reading in a debugger;
 * callers use the functions. */
typedef struct ek_stream_mem {
    ek_stream stream;  /**< the stream header; no base is ever used */
    uint8_t *data;     /**< the bytes: the caller's or the stream's own; null when none */
    int64_t size;      /**< bytes held: the caller's size, or the end of the furthest write */
    int64_t capacity;  /**< bytes data has room for (the caller's size when reading) */
    int64_t position;  /**< the next byte read or written */
    int64_t size_max;  /**< EK_STREAM_PROP_SIZE_MAX: the most a grown buffer may hold */
    int64_t total_in;  /**< bytes passed since open, read or written */
    int64_t total_out; /**< the same count */
    int32_t way;       /**< an ek_stream_mem_way: how the stream was last opened */
    int32_t error;     /**< errno-style number of the last failure, 0 if none */
    uint8_t owned;     /**< 1 when data is a grown buffer of the stream's (null until written) */
    uint8_t opened;    /**< 1 between a successful open and close */
} ek_stream_mem;

EK_STATIC_ASSERT(offsetof(ek_stream_mem, stream) == 0, "header must come first");

/**
 * Opens the stream for reading the caller's bytes, which are borrowed, not
 * copied: reads deliver data[0] to data[size - 1], then 0.
 * @param stream a closed memory stream
 * @param data the bytes; may be null when size is 0; never written
 * @param size how many bytes, 0 or more
 * @return EK_OK; EK_PARAM_ERROR for a null stream, a negative size, or null
 *     data with a size above 0; EK_OPEN_ERROR when the stream is open. On
 *     failure the stream is unchanged. A grown buffer kept from an earlier
 *     opening is freed on success.
 */
EK_API int32_t ek_stream_mem_open_read(ek_stream *stream, const void *data, int64_t size);

/**
 * Opens the stream for writing into a new, empty buffer of its own, which
 * grows as writes need it up to EK_STREAM_PROP_SIZE_MAX bytes. Nothing is
 * allocated before the first write.
 * @param stream a closed memory stream
 * @return EK_OK; EK_PARAM_ERROR for a null stream; EK_OPEN_ERROR when the
 *     stream is open (it is unchanged then). A grown buffer kept from an
 *     earlier opening is freed on success.
 */
EK_API int32_t ek_stream_mem_open_write(ek_stream *stream);

/**
 * Opens the stream for writing into the caller's buffer of a fixed
 * capacity, from its start. Nothing is written to it before the first
 * write; bytes already in it past what is written are left alone and are not
 * counted as held.
 * @param stream a closed memory stream
 * @param buffer the buffer; may be null when capacity is 0
 * @param capacity its size in bytes, 0 or more
 * @return EK_OK; EK_PARAM_ERROR for a null stream, a negative capacity, or a
 *     null buffer with a capacity above 0; EK_OPEN_ERROR when the stream is
 *     open. On failure the stream is unchanged. A grown buffer kept from an
 *     earlier opening is freed on success.
 */
EK_API int32_t ek_stream_mem_open_fixed(ek_stream *stream, void *buffer, int64_t capacity);

/**
 * The `open` slot: opens the stream as the mode flags choose (see the file
 * overview, Generic open).
 * @param stream a closed memory stream
 * @param path ignored; may be null
 * @param mode EK_OPEN_MODE_* flags
 * @return EK_OK; EK_PARAM_ERROR for a null stream; EK_OPEN_ERROR when the
 *     stream is open, the flags choose nothing, or they ask to read and the
 *     stream keeps no grown buffer. On failure the stream is unchanged.
 */
EK_API int32_t ek_stream_mem_open(ek_stream *stream, const char *path, int32_t mode);

/**
 * Whether the stream is open.
 * @param stream the stream
 * @return EK_OK when open; EK_OPEN_ERROR when closed or never opened;
 *     EK_PARAM_ERROR for a null stream.
 */
EK_API int32_t ek_stream_mem_is_open(ek_stream *stream);

/**
 * Reads up to size bytes from the position on and moves the position past
 * them. Reading works in all three ways.
 * @param stream an open memory stream
 * @param buffer receives the bytes; may be null when size is 0
 * @param size the most bytes to read, 0 or more
 * @return the count read: fewer than size only at the end of the bytes held,
 *     0 there (also at a position past them); EK_PARAM_ERROR for a null
 *     stream, a negative size or a null buffer with a size above 0;
 *     EK_OPEN_ERROR when the stream is not open.
 */
EK_API int32_t ek_stream_mem_read(ek_stream *stream, void *buffer, int32_t size);

/**
 * Writes size bytes at the position and moves the position past them; a
 * position past the bytes held first has the gap filled with zeros. A write
 * of 0 bytes changes nothing and returns 0 (when the stream writes at all).
 * @param stream an open memory stream, opened for writing
 * @param buffer the bytes; may be null when size is 0
 * @param size how many, 0 or more
 * @return size; EK_WRITE_ERROR, with nothing written, when the stream was
 *     opened for reading or a grown buffer would end past
 *     EK_STREAM_PROP_SIZE_MAX; EK_WRITE_ERROR, with the bytes that fit
 *     written, when a fixed buffer has no room for all; EK_MEM_ERROR, with
 *     nothing written, when a grown buffer cannot be enlarged (it stays as
 *     it was); EK_PARAM_ERROR for a null stream, a negative size or a null
 *     buffer with a size above 0; EK_OPEN_ERROR when the stream is not open.
 */
EK_API int32_t ek_stream_mem_write(ek_stream *stream, const void *buffer, int32_t size);

/**
 * The position of the next byte read or written.
 * @param stream an open memory stream
 * @return the position, 0 or more (it may lie past the bytes held when
 *     writing); EK_TELL_ERROR when the stream is null or not open.
 */
EK_API int64_t ek_stream_mem_tell(ek_stream *stream);

/**
 * Moves the position (see the file overview, Positions).
 * @param stream an open memory stream
 * @param offset the distance from the origin, negative or not
 * @param origin EK_SEEK_SET, EK_SEEK_CUR or EK_SEEK_END
 * @return EK_OK; EK_SEEK_ERROR, the position unchanged, for an origin not
 *     listed, a target below 0 or beyond the 64-bit range, a target past
 *     the bytes held when reading, or a stream that is null or not open.
 */
EK_API int32_t ek_stream_mem_seek(ek_stream *stream, int64_t offset, int32_t origin);

/**
 * Closes the stream. The bytes stay where they are: a grown buffer is kept
 * for ek_stream_mem_get_buffer, ek_stream_mem_take_buffer and a generic
 * open for reading; nothing is freed. Closing a closed stream does nothing.
 * @param stream the stream
 * @return EK_OK; EK_PARAM_ERROR for a null stream.
 */
EK_API int32_t ek_stream_mem_close(ek_stream *stream);

/**
 * The number of the last failure (see the file overview, Errors).
 * @param stream the stream
 * @return the saved number, 0 if nothing failed since create;
 *     EK_PARAM_ERROR for a null stream.
 */
EK_API int32_t ek_stream_mem_error(ek_stream *stream);

/**
 * Gives a property (see the file overview, Properties).
 * @param stream the stream, open or not
 * @param property EK_STREAM_PROP_TOTAL_IN, EK_STREAM_PROP_TOTAL_OUT or
 *     EK_STREAM_PROP_SIZE_MAX
 * @param value receives the value
 * @return EK_OK; EK_EXIST_ERROR for any other property (value untouched);
 *     EK_PARAM_ERROR for a null stream or value.
 */
EK_API int32_t ek_stream_mem_get_prop_int64(ek_stream *stream, int32_t property, int64_t *value);

/**
 * Sets a property (see the file overview, Properties).
 * @param stream the stream, open or not
 * @param property EK_STREAM_PROP_SIZE_MAX
 * @param value 0 to EK_STREAM_MEM_SIZE_MAX_LIMIT
 * @return EK_OK; EK_PARAM_ERROR for a null stream or a value out of range;
 *     EK_EXIST_ERROR for any other property. On failure nothing changes.
 */
EK_API int32_t ek_stream_mem_set_prop_int64(ek_stream *stream, int32_t property, int64_t value);

/**
 * Gives the bytes the stream holds without handing them over: the caller's
 * bytes when reading, else the bytes written so far (up to the end of the
 * furthest write). Works open or closed. The pointer stays valid until the
 * next write, take, open or delete.
 * @param stream the stream
 * @param data receives the first byte, null when the stream holds no buffer
 *     (never opened, or a grown buffer nothing was written to or that was
 *     handed over)
 * @param size receives how many bytes, 0 or more
 * @return EK_OK; EK_PARAM_ERROR for a null stream, data or size.
 */
EK_API int32_t ek_stream_mem_get_buffer(ek_stream *stream, const void **data, int64_t *size);

/**
 * Hands the grown buffer over to the caller, who frees it with
 * ek_stream_mem_free. The stream is left holding nothing, at position 0:
 * an open writing stream goes on into a new grown buffer, an open reading
 * one is at its end. Works open or closed.
 * @param stream a stream that keeps a grown buffer of its own (opened with
 *     ek_stream_mem_open_write or for writing through the generic open, or
 *     for reading that buffer back)
 * @param data receives the buffer, whose allocation may be larger than
 *     size; null when nothing was written
 * @param size receives how many bytes it holds
 * @return EK_OK; EK_EXIST_ERROR, nothing stored, when the stream holds no
 *     grown buffer (it reads or writes a caller's buffer, or was never
 *     opened); EK_PARAM_ERROR for a null stream, data or size.
 */
EK_API int32_t ek_stream_mem_take_buffer(ek_stream *stream, void **data, int64_t *size);

/**
 * Frees a buffer handed over by ek_stream_mem_take_buffer. Use this, not
 * the C library's free, so that the allocator that made the buffer frees it.
 * @param data the buffer; null does nothing
 */
EK_API void ek_stream_mem_free(void *data);

/**
 * Creates a closed memory stream, with EK_STREAM_PROP_SIZE_MAX at
 * EK_STREAM_MEM_SIZE_MAX_LIMIT.
 * @param handle where to store the stream as well; may be null
 * @return the stream, owned by the caller, who deletes it with
 *     ek_stream_mem_delete; null when memory runs out (also stored).
 */
EK_API ek_stream *ek_stream_mem_create(ek_stream **handle);

/**
 * Deletes a stream, open or not, with the grown buffer it holds if any (one
 * handed over is the caller's); a caller's buffer is left alone.
 * @param handle the address of the handle, which is null afterwards; a null
 *     address or handle does nothing
 */
EK_API void ek_stream_mem_delete(ek_stream **handle);

/**
 * The memory stream's operation table, for ek_stream_create.
 * @return the address of ek_stream_mem_vtbl
 */
EK_API const ek_stream_vtbl *ek_stream_mem_get_interface(void);

/** The memory stream's operation table: every slot is filled. */
extern EK_API const ek_stream_vtbl ek_stream_mem_vtbl;

EK_EXTERN_C_END

#endif /* EK_STREAM_MEM_H */
