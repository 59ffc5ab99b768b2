/*
 * Little-endian integer reads and writes, and bounded pattern search, on any
 * stream (through the dispatch). Nothing here allocates.
 */
#ifndef EK_STREAM_VALUE_H
#define EK_STREAM_VALUE_H

#include "ek_stream.h"

EK_EXTERN_C_BEGIN

/* Reads width (1 to 8) bytes in one read call. The value is 0 unless EK_OK.
 * A short read gives EK_END_OF_STREAM when the stream's error slot reports 0,
 * else EK_STREAM_ERROR. A width outside 1..8 gives EK_PARAM_ERROR. */
int32_t ek_stream_read_value(ek_stream *stream, uint64_t *value, int32_t width);
int32_t ek_stream_read_uint8(ek_stream *stream, uint8_t *value);
int32_t ek_stream_read_uint16(ek_stream *stream, uint16_t *value);
int32_t ek_stream_read_uint32(ek_stream *stream, uint32_t *value);
int32_t ek_stream_read_int64(ek_stream *stream, int64_t *value);
int32_t ek_stream_read_uint64(ek_stream *stream, uint64_t *value);

/* Writes width (1 to 8) bytes in one write call; a value too wide for the
 * width is written as width bytes of 0xFF. EK_OK or EK_STREAM_ERROR; a width
 * outside 1..8 gives EK_PARAM_ERROR. */
int32_t ek_stream_write_value(ek_stream *stream, uint64_t value, int32_t width);
int32_t ek_stream_write_uint8(ek_stream *stream, uint8_t value);
int32_t ek_stream_write_uint16(ek_stream *stream, uint16_t value);
int32_t ek_stream_write_uint32(ek_stream *stream, uint32_t value);
int32_t ek_stream_write_int64(ek_stream *stream, int64_t value);
int32_t ek_stream_write_uint64(ek_stream *stream, uint64_t value);

/* Finds the first occurrence of pattern (at most 1023 bytes) lying wholly
 * within the next max_distance bytes, leaves the stream at its first byte and
 * stores its position. EK_OK, EK_PARAM_ERROR (position untouched) or
 * EK_EXIST_ERROR (position -1). The 1023: the search reads through a
 * 1024-byte window that carries the last pattern-sized bytes over to the next
 * read, which must still bring at least one new byte. */
int32_t ek_stream_find(ek_stream *stream, const void *pattern, int32_t pattern_size,
                       int64_t max_distance, int64_t *position);
/* Finds the occurrence nearest before the current position within the
 * max_distance bytes before it; max_distance must not exceed the position. */
int32_t ek_stream_find_reverse(ek_stream *stream, const void *pattern, int32_t pattern_size,
                               int64_t max_distance, int64_t *position);

EK_EXTERN_C_END

#endif /* EK_STREAM_VALUE_H */
