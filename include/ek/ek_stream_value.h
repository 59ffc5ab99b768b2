/**
 * @file ek_stream_value.h
 * @brief Little-endian integer reads and writes, and bounded pattern search,
 * on any stream.
 *
 * Everything here goes through the dispatch (ek_stream_read(),
 * ek_stream_write(), ek_stream_tell(), ek_stream_seek()), so it works on any
 * stream type that has the operations it needs; the searches need tell and
 * seek. Nothing here allocates: the value buffer (8 bytes) and the search
 * window (1024 bytes) live in the calling function's frame. The functions
 * keep no state and may run on different streams from different threads.
 */
#ifndef EK_STREAM_VALUE_H
#define EK_STREAM_VALUE_H

#include "ek_stream.h"

EK_EXTERN_C_BEGIN

/**
 * Reads an unsigned little-endian integer of @p width bytes in one read call
 * (a short read is not completed by a second one).
 *
 * @param stream the stream.
 * @param value where the value is stored; 0 unless the result is EK_OK.
 * @param width bytes to read, 1 to 8.
 * @return EK_OK; EK_PARAM_ERROR for a null value or a width outside 1..8;
 *         after a short read EK_END_OF_STREAM when the stream's error slot
 *         reports 0, else EK_STREAM_ERROR (also for a stream without an error
 *         slot).
 */
EK_API int32_t ek_stream_read_value(ek_stream *stream, uint64_t *value, int32_t width);
/**
 * Reads one byte, as ek_stream_read_value() with width 1.
 *
 * @param stream the stream.
 * @param value where the value is stored; 0 unless the result is EK_OK.
 * @return as ek_stream_read_value(); EK_PARAM_ERROR for a null value.
 */
EK_API int32_t ek_stream_read_uint8(ek_stream *stream, uint8_t *value);
/**
 * Reads a little-endian 16-bit value, as ek_stream_read_value() with width 2.
 *
 * @param stream the stream.
 * @param value where the value is stored; 0 unless the result is EK_OK.
 * @return as ek_stream_read_value(); EK_PARAM_ERROR for a null value.
 */
EK_API int32_t ek_stream_read_uint16(ek_stream *stream, uint16_t *value);
/**
 * Reads a little-endian 32-bit value, as ek_stream_read_value() with width 4.
 *
 * @param stream the stream.
 * @param value where the value is stored; 0 unless the result is EK_OK.
 * @return as ek_stream_read_value(); EK_PARAM_ERROR for a null value.
 */
EK_API int32_t ek_stream_read_uint32(ek_stream *stream, uint32_t *value);
/**
 * Reads a little-endian 64-bit value as signed (two's complement), as
 * ek_stream_read_value() with width 8.
 *
 * @param stream the stream.
 * @param value where the value is stored; 0 unless the result is EK_OK.
 * @return as ek_stream_read_value(); EK_PARAM_ERROR for a null value.
 */
EK_API int32_t ek_stream_read_int64(ek_stream *stream, int64_t *value);
/**
 * Reads a little-endian 64-bit value, as ek_stream_read_value() with width 8.
 *
 * @param stream the stream.
 * @param value where the value is stored; 0 unless the result is EK_OK.
 * @return as ek_stream_read_value().
 */
EK_API int32_t ek_stream_read_uint64(ek_stream *stream, uint64_t *value);

/**
 * Writes @p value as a little-endian integer of @p width bytes in one write
 * call. A value too wide for the width is written as width bytes of 0xFF
 * (the largest value that fits).
 *
 * @param stream the stream.
 * @param value the value.
 * @param width bytes to write, 1 to 8.
 * @return EK_OK; EK_PARAM_ERROR for a width outside 1..8; EK_STREAM_ERROR
 *         when the write fails or takes fewer bytes.
 */
EK_API int32_t ek_stream_write_value(ek_stream *stream, uint64_t value, int32_t width);
/**
 * Writes one byte, as ek_stream_write_value() with width 1.
 *
 * @param stream the stream.
 * @param value the value.
 * @return EK_OK or EK_STREAM_ERROR.
 */
EK_API int32_t ek_stream_write_uint8(ek_stream *stream, uint8_t value);
/**
 * Writes a little-endian 16-bit value, as ek_stream_write_value() with width 2.
 *
 * @param stream the stream.
 * @param value the value.
 * @return EK_OK or EK_STREAM_ERROR.
 */
EK_API int32_t ek_stream_write_uint16(ek_stream *stream, uint16_t value);
/**
 * Writes a little-endian 32-bit value, as ek_stream_write_value() with width 4.
 *
 * @param stream the stream.
 * @param value the value.
 * @return EK_OK or EK_STREAM_ERROR.
 */
EK_API int32_t ek_stream_write_uint32(ek_stream *stream, uint32_t value);
/**
 * Writes a signed 64-bit value as 8 little-endian bytes (two's complement).
 *
 * @param stream the stream.
 * @param value the value.
 * @return EK_OK or EK_STREAM_ERROR.
 */
EK_API int32_t ek_stream_write_int64(ek_stream *stream, int64_t value);
/**
 * Writes a 64-bit value as 8 little-endian bytes.
 *
 * @param stream the stream.
 * @param value the value.
 * @return EK_OK or EK_STREAM_ERROR.
 */
EK_API int32_t ek_stream_write_uint64(ek_stream *stream, uint64_t value);

/**
 * Finds the first occurrence of @p pattern lying wholly within the next
 * @p max_distance bytes from the current position. On a match the stream is
 * left at the match's first byte; otherwise wherever the search stopped.
 *
 * The 1023: the search reads through a 1024-byte window that carries the last
 * pattern-sized bytes over to the next read, which must still bring at least
 * one new byte.
 *
 * @param stream a stream that reads, tells and seeks.
 * @param pattern the bytes to find.
 * @param pattern_size the pattern's length, 0 to 1023.
 * @param max_distance how far to look, in bytes; below 1 finds nothing.
 * @param position where the match's position is stored; -1 when none.
 * @return EK_OK; EK_PARAM_ERROR (position untouched) for a null stream,
 *         pattern or position or a pattern size out of range; EK_EXIST_ERROR
 *         (position -1) when there is no match within the distance or the
 *         stream cannot be read or moved.
 */
EK_API int32_t ek_stream_find(ek_stream *stream, const void *pattern, int32_t pattern_size,
                              int64_t max_distance, int64_t *position);
/**
 * Finds the occurrence nearest before the current position that lies wholly
 * within the @p max_distance bytes before it. On a match the stream is left
 * at the match's first byte; otherwise wherever the search stopped.
 *
 * @param stream a stream that reads, tells and seeks.
 * @param pattern the bytes to find.
 * @param pattern_size the pattern's length, 0 to 1023.
 * @param max_distance how far back to look, in bytes; must not exceed the
 *        current position (the search would begin before the stream's start
 *        and fails); below 1 finds nothing.
 * @param position where the match's position is stored; -1 when none.
 * @return EK_OK; EK_PARAM_ERROR (position untouched) for a null stream,
 *         pattern or position or a pattern size out of range; EK_EXIST_ERROR
 *         (position -1) when there is no match within the distance or the
 *         stream cannot be read or moved.
 */
EK_API int32_t ek_stream_find_reverse(ek_stream *stream, const void *pattern, int32_t pattern_size,
                                      int64_t max_distance, int64_t *position);

EK_EXTERN_C_END

#endif /* EK_STREAM_VALUE_H */
