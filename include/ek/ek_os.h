/**
 * @file ek_os.h
 * @brief Thin wrappers over operating-system services, mapped to the
 * library's status codes, plus a directory maker, code-page conversion to
 * UTF-8 and a seeded pseudo-random byte source.
 *
 * Paths are NUL-terminated byte strings in the platform's encoding. Only
 * ek_os_utf8_string_create(), ek_os_utf8_string_delete(), ek_os_read_dir()
 * and ek_os_close_dir() test their pointers for null; every other function
 * needs valid pointers. Nothing here keeps state but ek_os_rand(), whose
 * first call seeds the C library's generator (not safe against concurrent
 * first calls); the rest may be called from any thread.
 */
#ifndef EK_OS_H
#define EK_OS_H

#include <dirent.h>
#include <time.h>

#include "ek_base.h"

EK_EXTERN_C_BEGIN

/**
 * Creates a directory with all its missing parents (mode 0755, less the
 * umask). Trailing separators are ignored; names that exist already count as
 * made.
 *
 * @param path the directory's path; an empty path does nothing.
 * @return EK_OK (also when the directory exists); EK_MEM_ERROR when the
 *         working copy of the path cannot be had; EK_SYSTEM_ERROR when a
 *         level cannot be made (a file in the way, no permission).
 */
EK_API int32_t ek_dir_make(const char *path);
/**
 * Converts a string from a code page to a new UTF-8 string, through iconv.
 *
 * @param string the NUL-terminated string; may be null.
 * @param code_page 437, 932, 936, 950 or 65001 (UTF-8).
 * @return a new string, owned by the caller and freed with
 *         ek_os_utf8_string_delete(); null for a null string, another code
 *         page, a converter that cannot be loaded (a static build without
 *         iconv's modules), bytes invalid in the code page, or no memory.
 */
EK_API char *ek_os_utf8_string_create(const char *string, int32_t code_page);
/**
 * Frees a string made by ek_os_utf8_string_create() and sets the handle to
 * null.
 *
 * @param string the caller's handle; may be null, may hold null.
 */
EK_API void ek_os_utf8_string_delete(char **string);
/**
 * Fills a buffer with pseudo-random bytes from the C library's rand(),
 * seeding it from the clock on the first call of the process. Not for
 * secrets (see ek_crypt_rand()); not safe against concurrent calls.
 *
 * @param buffer where the bytes go.
 * @param size bytes to fill; below 1 fills nothing.
 * @return @p size.
 */
EK_API int32_t ek_os_rand(void *buffer, int32_t size);
/**
 * Renames (moves) a file or directory, replacing a file at the target.
 *
 * @param source the current path.
 * @param target the new path.
 * @return EK_OK, or EK_EXIST_ERROR when rename fails.
 */
EK_API int32_t ek_os_rename(const char *source, const char *target);
/**
 * Removes a file's name (not a directory).
 *
 * @param path the file.
 * @return EK_OK, or EK_EXIST_ERROR when unlink fails.
 */
EK_API int32_t ek_os_unlink(const char *path);
/**
 * Tells whether anything exists under a path (links followed).
 *
 * @param path the path.
 * @return EK_OK when stat succeeds, else EK_EXIST_ERROR.
 */
EK_API int32_t ek_os_file_exists(const char *path);
/**
 * Gives a file's size (links followed).
 *
 * @param path the file.
 * @return the size in bytes; 0 for a directory, a missing file or an empty
 *         file.
 */
EK_API int64_t ek_os_get_file_size(const char *path);
/**
 * Gives a file's dates, in whole seconds since the epoch (links followed;
 * trailing separators ignored).
 *
 * @param path the file; "-" (standard input or output) has no date.
 * @param modified where the modification date goes; may be null.
 * @param accessed where the access date goes; may be null.
 * @param created where the creation date goes, always 0 (not kept); may be
 *        null.
 * @return EK_OK; EK_SYSTEM_ERROR for "-" or when stat fails (nothing
 *         written); EK_MEM_ERROR when the working copy of the path cannot be
 *         had.
 */
EK_API int32_t ek_os_get_file_date(const char *path, time_t *modified, time_t *accessed,
                                   time_t *created);
/**
 * Sets a file's modification and access dates (utime).
 *
 * @param path the file.
 * @param modified the modification date, seconds since the epoch.
 * @param accessed the access date.
 * @param created ignored (not kept by the platform).
 * @return EK_OK, or EK_SYSTEM_ERROR when utime fails.
 */
EK_API int32_t ek_os_set_file_date(const char *path, time_t modified, time_t accessed,
                                   time_t created);
/**
 * Gives the lstat mode of a path: file-type bits and permissions, of a link
 * itself rather than its target.
 *
 * @param path the path.
 * @param attributes where the mode goes; 0 when lstat fails.
 * @return EK_OK, or EK_SYSTEM_ERROR when lstat fails.
 */
EK_API int32_t ek_os_get_file_attributes(const char *path, uint32_t *attributes);
/**
 * Sets a path's permission bits (chmod; links followed).
 *
 * @param path the path.
 * @param attributes the mode bits.
 * @return EK_OK, or EK_SYSTEM_ERROR when chmod fails.
 */
EK_API int32_t ek_os_set_file_attributes(const char *path, uint32_t attributes);
/**
 * Creates one directory (mode 0755, less the umask); its parent must exist.
 *
 * @param path the directory.
 * @return EK_OK when made or when the name already exists (whatever it
 *         names); EK_SYSTEM_ERROR when mkdir fails otherwise.
 */
EK_API int32_t ek_os_make_dir(const char *path);
/**
 * Opens a directory for listing (opendir).
 *
 * @param path the directory.
 * @return a handle, owned by the caller and closed with ek_os_close_dir();
 *         null when it cannot be opened (errno tells why).
 */
EK_API DIR *ek_os_open_dir(const char *path);
/**
 * Gives the next entry of a directory (readdir), "." and ".." included.
 *
 * @param dir a handle from ek_os_open_dir(), or null.
 * @return the entry, owned by the handle and valid until the next call on
 *         it; null at the end, on failure, or for a null handle.
 */
EK_API struct dirent *ek_os_read_dir(DIR *dir);
/**
 * Closes a directory handle (closedir); the handle is gone afterwards.
 *
 * @param dir a handle from ek_os_open_dir().
 * @return EK_OK; EK_PARAM_ERROR for a null handle; EK_SYSTEM_ERROR when
 *         closedir fails.
 */
EK_API int32_t ek_os_close_dir(DIR *dir);
/**
 * Tells whether a path names a directory (links followed).
 *
 * @param path the path.
 * @return EK_OK for a directory, else EK_EXIST_ERROR.
 */
EK_API int32_t ek_os_is_dir(const char *path);
/**
 * Tells whether a path names a symbolic link (the link itself).
 *
 * @param path the path.
 * @return EK_OK for a symbolic link, else EK_EXIST_ERROR.
 */
EK_API int32_t ek_os_is_symlink(const char *path);
/**
 * Makes a symbolic link at @p path that points to @p target.
 *
 * @param path where the link is made.
 * @param target what it points to; need not exist.
 * @return EK_OK, or EK_SYSTEM_ERROR when symlink fails.
 */
EK_API int32_t ek_os_make_symlink(const char *path, const char *target);
/**
 * Reads a symbolic link's target.
 *
 * @param path the link.
 * @param buffer where the target goes, cut to @p capacity - 1 bytes and
 *        NUL-terminated.
 * @param capacity the buffer's size in bytes, its NUL included.
 * @return EK_OK; EK_PARAM_ERROR for a capacity below 1; EK_EXIST_ERROR when
 *         @p path is no link or cannot be read (buffer untouched).
 */
EK_API int32_t ek_os_read_symlink(const char *path, char *buffer, int32_t capacity);
/**
 * Reads the monotonic clock.
 *
 * @return milliseconds since an arbitrary start; only differences are
 *         meaningful.
 */
EK_API uint64_t ek_os_ms_time(void);

EK_EXTERN_C_END

#endif /* EK_OS_H */
