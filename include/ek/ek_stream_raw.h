/*
 * The raw pass-through stream: reads and writes go unchanged to the base,
 * counted; reads stop at EK_STREAM_PROP_TOTAL_IN_MAX bytes when that is set
 * above 0. It is open exactly when its base is; close leaves the base open.
 */
#ifndef EK_STREAM_RAW_H
#define EK_STREAM_RAW_H

#include "ek_stream.h"

EK_EXTERN_C_BEGIN

typedef struct ek_stream_raw {
    ek_stream stream;
    int64_t total_in;     /* bytes passed, in either direction */
    int64_t total_out;    /* the same count */
    int64_t total_in_max; /* read limit; < 1 means none */
} ek_stream_raw;

EK_STATIC_ASSERT(offsetof(ek_stream_raw, stream) == 0, "header must come first");

EK_API int32_t ek_stream_raw_open(ek_stream *stream, const char *path, int32_t mode);
EK_API int32_t ek_stream_raw_is_open(ek_stream *stream);
EK_API int32_t ek_stream_raw_read(ek_stream *stream, void *buffer, int32_t size);
EK_API int32_t ek_stream_raw_write(ek_stream *stream, const void *buffer, int32_t size);
EK_API int64_t ek_stream_raw_tell(ek_stream *stream);
EK_API int32_t ek_stream_raw_seek(ek_stream *stream, int64_t offset, int32_t origin);
EK_API int32_t ek_stream_raw_close(ek_stream *stream);
EK_API int32_t ek_stream_raw_error(ek_stream *stream);
EK_API int32_t ek_stream_raw_get_prop_int64(ek_stream *stream, int32_t property, int64_t *value);
EK_API int32_t ek_stream_raw_set_prop_int64(ek_stream *stream, int32_t property, int64_t value);
EK_API ek_stream *ek_stream_raw_create(ek_stream **handle);
EK_API void ek_stream_raw_delete(ek_stream **handle);

extern EK_API const ek_stream_vtbl ek_stream_raw_vtbl;

EK_EXTERN_C_END

#endif /* EK_STREAM_RAW_H */
