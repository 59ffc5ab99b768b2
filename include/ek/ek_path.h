/*
 * Path strings as NUL-terminated bytes. "/" and "\\" both count as
 * separators; "/" is the one inserted when joining. Nothing here allocates or
 * touches the file system. A capacity counts the bytes of a buffer, its NUL
 * included. Only combine, remove_filename, remove_extension and get_filename
 * test their pointers for null.
 */
#ifndef EK_PATH_H
#define EK_PATH_H

#include "ek_base.h"

EK_EXTERN_C_BEGIN

/* Appends join to path, with a "/" between when path is not empty and does
 * not end in a separator; the result is cut to fit capacity. */
EK_API int32_t ek_path_combine(char *path, const char *join, int32_t capacity);
/* Adds slash unless path already ends in a separator; EK_BUF_ERROR (path
 * unchanged) unless strlen(path) + 2 < capacity. */
EK_API int32_t ek_path_append_slash(char *path, int32_t capacity, char slash);
/* Removes every trailing separator. */
EK_API int32_t ek_path_remove_slash(char *path);
/* EK_OK when the last byte is a separator, else EK_EXIST_ERROR. */
EK_API int32_t ek_path_has_slash(const char *path);
/* Replaces every separator with slash (a NUL slash ends the path at the
 * first separator). */
EK_API int32_t ek_path_convert_slashes(char *path, char slash);
/* Matches path against wildcard, where "*" stands for any run of bytes and
 * the two separators match each other. EK_OK or EK_EXIST_ERROR. */
EK_API int32_t ek_path_compare_wc(const char *path, const char *wildcard, uint8_t ignore_case);
/* Writes path into output with separator runs collapsed and "." and ".."
 * segments removed. EK_PARAM_ERROR for a capacity below 1, EK_SYSTEM_ERROR
 * for an empty path; a full output is cut short and still EK_OK. */
EK_API int32_t ek_path_resolve(const char *path, char *output, int32_t capacity);
/* Removes the last component and its separator. */
EK_API int32_t ek_path_remove_filename(char *path);
/* Removes the last extension of the last component (a name without a "."
 * after its first byte becomes empty). */
EK_API int32_t ek_path_remove_extension(char *path);
/* Points *filename into path after its last separator; EK_EXIST_ERROR and a
 * null *filename when path holds no separator. */
EK_API int32_t ek_path_get_filename(const char *path, const char **filename);

EK_EXTERN_C_END

#endif /* EK_PATH_H */
