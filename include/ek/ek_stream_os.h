/*
 * The file stream: one local file through the C library's buffered files.
 * It has no base, no buffer of its own and no properties. error() gives the
 * errno of the last failing C library call (0 if none since create).
 */
#ifndef EK_STREAM_OS_H
#define EK_STREAM_OS_H

#include <stdio.h>

#include "ek_stream.h"

EK_EXTERN_C_BEGIN

typedef struct ek_stream_os {
    ek_stream stream;
    int32_t error;
    FILE *handle; /* null while closed */
} ek_stream_os;

EK_STATIC_ASSERT(offsetof(ek_stream_os, stream) == 0, "header must come first");

/* Mode flags: READ without WRITE opens "rb"; else APPEND "r+b"; else CREATE
 * "wb"; anything else is EK_OPEN_ERROR. APPEND also seeks to the end. */
EK_API int32_t ek_stream_os_open(ek_stream *stream, const char *path, int32_t mode);
EK_API int32_t ek_stream_os_is_open(ek_stream *stream);
EK_API int32_t ek_stream_os_read(ek_stream *stream, void *buffer, int32_t size);
EK_API int32_t ek_stream_os_write(ek_stream *stream, const void *buffer, int32_t size);
EK_API int64_t ek_stream_os_tell(ek_stream *stream);
EK_API int32_t ek_stream_os_seek(ek_stream *stream, int64_t offset, int32_t origin);
EK_API int32_t ek_stream_os_close(ek_stream *stream);
EK_API int32_t ek_stream_os_error(ek_stream *stream);
EK_API ek_stream *ek_stream_os_create(ek_stream **handle);
EK_API void ek_stream_os_delete(ek_stream **handle);
EK_API const ek_stream_vtbl *ek_stream_os_get_interface(void);

extern EK_API const ek_stream_vtbl ek_stream_os_vtbl;

EK_EXTERN_C_END

#endif /* EK_STREAM_OS_H */
