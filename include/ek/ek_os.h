/*
 * Thin wrappers over operating-system services, mapped to the library's
 * status codes, plus a directory maker, code-page conversion to UTF-8 and a
 * seeded pseudo-random byte source. Only utf8_string_create/delete,
 * read_dir and close_dir test their pointers for null.
 */
#ifndef EK_OS_H
#define EK_OS_H

#include <dirent.h>
#include <time.h>

#include "ek_base.h"

EK_EXTERN_C_BEGIN

/* Creates path with all missing parents (mode 0755). EK_OK, EK_MEM_ERROR or
 * EK_SYSTEM_ERROR; an empty path does nothing and returns EK_OK. */
EK_API int32_t ek_dir_make(const char *path);
/* Converts string from code page 437, 932, 936, 950 or 65001 (UTF-8) to a
 * new UTF-8 string; null on any failure. Free with ek_os_utf8_string_delete. */
EK_API char *ek_os_utf8_string_create(const char *string, int32_t code_page);
EK_API void ek_os_utf8_string_delete(char **string);
/* Fills buffer with size pseudo-random bytes from rand(), seeding it on the
 * first call of the process. Returns size. Not for secrets. */
EK_API int32_t ek_os_rand(void *buffer, int32_t size);
EK_API int32_t ek_os_rename(const char *source, const char *target);
EK_API int32_t ek_os_unlink(const char *path);
EK_API int32_t ek_os_file_exists(const char *path);
/* 0 for a directory, a missing file or an empty file. */
EK_API int64_t ek_os_get_file_size(const char *path);
/* Any out-pointer may be null; the created date is always 0. */
EK_API int32_t ek_os_get_file_date(const char *path, time_t *modified, time_t *accessed,
                                   time_t *created);
EK_API int32_t ek_os_set_file_date(const char *path, time_t modified, time_t accessed,
                                   time_t created);
/* The lstat mode of path (file-type bits included). */
EK_API int32_t ek_os_get_file_attributes(const char *path, uint32_t *attributes);
EK_API int32_t ek_os_set_file_attributes(const char *path, uint32_t attributes);
/* EK_OK when made or when the name already exists. */
EK_API int32_t ek_os_make_dir(const char *path);
EK_API DIR *ek_os_open_dir(const char *path);
EK_API struct dirent *ek_os_read_dir(DIR *dir);
EK_API int32_t ek_os_close_dir(DIR *dir);
EK_API int32_t ek_os_is_dir(const char *path);
EK_API int32_t ek_os_is_symlink(const char *path);
/* Makes a symbolic link at path that points to target. */
EK_API int32_t ek_os_make_symlink(const char *path, const char *target);
/* Reads the link's target into buffer, cut to capacity - 1 bytes and
 * NUL-terminated; EK_PARAM_ERROR for a capacity below 1. */
EK_API int32_t ek_os_read_symlink(const char *path, char *buffer, int32_t capacity);
/* Milliseconds of the monotonic clock; only differences are meaningful. */
EK_API uint64_t ek_os_ms_time(void);

EK_EXTERN_C_END

#endif /* EK_OS_H */
