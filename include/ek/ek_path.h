/**
 * @file ek_path.h
 * @brief Path strings as NUL-terminated bytes: joining, separators,
 * wildcards, "." and ".." segments, names and extensions.
 *
 * "/" and "\\" both count as separators; "/" is the one inserted when
 * joining. Nothing here allocates, keeps state or touches the file system,
 * so every function may be called from any thread. A capacity counts the
 * bytes of a buffer, its NUL included, and must not exceed the buffer. Only
 * ek_path_combine(), ek_path_remove_filename(), ek_path_remove_extension()
 * and ek_path_get_filename() test their pointers for null; the others need
 * valid pointers.
 */
#ifndef EK_PATH_H
#define EK_PATH_H

#include "ek_base.h"

EK_EXTERN_C_BEGIN

/**
 * Appends @p join to @p path, with a "/" between when @p path is not empty,
 * does not end in a separator and there is room for one; the result is cut
 * to fit @p capacity (a cut is not reported).
 *
 * @param path the buffer holding the first path, changed in place.
 * @param join the path to append.
 * @param capacity the size of @p path's buffer, 1 or more.
 * @return EK_OK; EK_PARAM_ERROR (path unchanged) for a null pointer or a
 *         capacity below 1.
 */
EK_API int32_t ek_path_combine(char *path, const char *join, int32_t capacity);
/**
 * Adds @p slash unless @p path is empty or already ends in a separator.
 *
 * @param path the buffer holding the path, changed in place.
 * @param capacity the size of the buffer.
 * @param slash the byte to add.
 * @return EK_OK; EK_BUF_ERROR (path unchanged) unless
 *         strlen(path) + 2 < capacity, checked even when nothing is added.
 */
EK_API int32_t ek_path_append_slash(char *path, int32_t capacity, char slash);
/**
 * Removes every trailing separator.
 *
 * @param path the path, changed in place.
 * @return EK_OK.
 */
EK_API int32_t ek_path_remove_slash(char *path);
/**
 * Tells whether a path ends in a separator.
 *
 * @param path the path.
 * @return EK_OK when the last byte is a separator or the path is empty, else
 *         EK_EXIST_ERROR.
 */
EK_API int32_t ek_path_has_slash(const char *path);
/**
 * Replaces every separator with @p slash; a NUL @p slash ends the path at its
 * first separator.
 *
 * @param path the path, changed in place.
 * @param slash the byte that replaces each separator.
 * @return EK_OK.
 */
EK_API int32_t ek_path_convert_slashes(char *path, char slash);
/**
 * Matches a path against a wildcard, where "*" stands for any run of bytes
 * (the empty one included) and every other byte for itself; "/" and "\\"
 * match each other. A path that runs out where the wildcard has a "*" matches,
 * whatever follows that "*".
 *
 * @param path the path.
 * @param wildcard the wildcard.
 * @param ignore_case non-zero to fold the ASCII letters A-Z to a-z (no other
 *        byte is folded).
 * @return EK_OK on a match, else EK_EXIST_ERROR.
 */
EK_API int32_t ek_path_compare_wc(const char *path, const char *wildcard, uint8_t ignore_case);
/**
 * Writes @p path into @p output with separator runs collapsed and "." and
 * ".." segments removed: "a/b/../c" gives "a/c", "./a" and "../a" give "a",
 * "a//b" gives "a/b". A ".." that climbs past the start is dropped.
 *
 * @param path the path; not changed.
 * @param output the buffer for the result; always NUL-terminated when the
 *        capacity is 1 or more.
 * @param capacity the size of @p output.
 * @return EK_OK, also when a full output is cut short; EK_PARAM_ERROR
 *         (output untouched) for a capacity below 1; EK_SYSTEM_ERROR (output
 *         empty) for an empty path.
 */
EK_API int32_t ek_path_resolve(const char *path, char *output, int32_t capacity);
/**
 * Removes the last component and the separator before it ("a/b/c" gives
 * "a/b"); a path without a separator after its first byte becomes empty.
 *
 * @param path the path, changed in place.
 * @return EK_OK; EK_PARAM_ERROR for a null path.
 */
EK_API int32_t ek_path_remove_filename(char *path);
/**
 * Removes the last extension of the last component, its "." included
 * ("a/b.tar.gz" gives "a/b.tar"); a path with no "." after its first byte
 * and no separator becomes empty, and a last component without a "."
 * stays as it is.
 *
 * @param path the path, changed in place.
 * @return EK_OK; EK_PARAM_ERROR for a null path.
 */
EK_API int32_t ek_path_remove_extension(char *path);
/**
 * Finds the file name: the part after the last separator.
 *
 * @param path the path.
 * @param filename where a pointer into @p path (not a copy) is stored; null
 *        when the path holds no separator.
 * @return EK_OK; EK_PARAM_ERROR for a null pointer; EK_EXIST_ERROR when the
 *         path holds no separator.
 */
EK_API int32_t ek_path_get_filename(const char *path, const char **filename);

EK_EXTERN_C_END

#endif /* EK_PATH_H */
