/*
 * Shared definitions of the ek_ library: status codes, open-mode flags,
 * seek origins, stream property identifiers and hash algorithm identifiers.
 *
 * Every ek_ function has C linkage; this header compiles as C (C99 or later)
 * and as C++.
 *
 * Sizes: a single read, write or copy moves at most INT32_MAX bytes (2 GiB - 1),
 * since sizes per call are 32-bit; the streams themselves handle any length,
 * and positions and totals are 64-bit.
 *
 * Threads: separate objects (streams, digests, HMACs) may be used from
 * different threads at once; one object may not be used from two threads at
 * the same time. ek_os_rand keeps process-wide state and is not safe against
 * concurrent calls; ek_crypt_init runs once, whichever thread calls first.
 *
 * Ownership: whoever creates an object deletes it; setting a base stream
 * passes no ownership; memory a function allocates for its caller says in
 * its comment how it is freed.
 */
#ifndef EK_BASE_H
#define EK_BASE_H

#include <stdint.h>

#ifdef __cplusplus
#define EK_EXTERN_C_BEGIN extern "C" {
#define EK_EXTERN_C_END }
#define EK_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define EK_EXTERN_C_BEGIN
#define EK_EXTERN_C_END
#define EK_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Marks the library's public functions: the only symbols a shared libek
 * exports (everything else is built hidden). */
#if defined(__GNUC__) || defined(__clang__)
#define EK_API __attribute__((visibility("default")))
#else
#define EK_API
#endif

/* Status codes. Functions that can fail return one of these (negative) or
 * EK_OK; read and write return a byte count (>= 0) or a negative status. */
#define EK_OK 0
#define EK_STREAM_ERROR (-1)
#define EK_DATA_ERROR (-3)
#define EK_MEM_ERROR (-4)
#define EK_BUF_ERROR (-5)
#define EK_END_OF_STREAM (-101)
#define EK_PARAM_ERROR (-102)
#define EK_SYSTEM_ERROR (-104)
#define EK_CRYPT_ERROR (-106)
#define EK_EXIST_ERROR (-107)
#define EK_SUPPORT_ERROR (-109)
#define EK_HASH_ERROR (-110)
#define EK_OPEN_ERROR (-111)
#define EK_CLOSE_ERROR (-112)
#define EK_SEEK_ERROR (-113)
#define EK_TELL_ERROR (-114)
#define EK_READ_ERROR (-115)
#define EK_WRITE_ERROR (-116)
#define EK_SIGN_ERROR (-117)

EK_EXTERN_C_BEGIN

/* A short English text for a status code: a static string, never null;
 * numbers that are no status code give a generic text. */
EK_API const char *ek_status_string(int32_t status);

EK_EXTERN_C_END

/* Open-mode flags, combined as a bit set. */
#define EK_OPEN_MODE_READ 1
#define EK_OPEN_MODE_WRITE 2
#define EK_OPEN_MODE_APPEND 4
#define EK_OPEN_MODE_CREATE 8

/* Seek origins (the same numbers as SEEK_SET, SEEK_CUR, SEEK_END). */
#define EK_SEEK_SET 0
#define EK_SEEK_CUR 1
#define EK_SEEK_END 2

/* Stream property identifiers (signed 64-bit values). */
#define EK_STREAM_PROP_TOTAL_IN 1
#define EK_STREAM_PROP_TOTAL_IN_MAX 2
#define EK_STREAM_PROP_TOTAL_OUT 3
#define EK_STREAM_PROP_TOTAL_OUT_MAX 4
#define EK_STREAM_PROP_HEADER_SIZE 5
#define EK_STREAM_PROP_COMPRESS_LEVEL 9
#define EK_STREAM_PROP_COMPRESS_WINDOW 11
#define EK_STREAM_PROP_THREADS 12
#define EK_STREAM_PROP_BLOCK_SIZE 13
/* Get only: bytes after the last member that begin no member. */
#define EK_STREAM_PROP_TRAILING_BYTES 14
/** The most bytes a stream may hold in memory it grows itself (the memory
 * stream's grown buffer). */
#define EK_STREAM_PROP_SIZE_MAX 15
/** Uncompressed bytes between the seekable gzip reader's checkpoints (get;
 *  set before open). */
#define EK_STREAM_PROP_INDEX_SPACING 16
/** Get only: the checkpoints in the seekable gzip reader's index. */
#define EK_STREAM_PROP_INDEX_POINTS 17
/** Get only: the uncompressed size of the whole gzip file; -1 until known. */
#define EK_STREAM_PROP_UNCOMPRESSED_SIZE 18

/* Hash algorithm identifiers of the digest and HMAC objects. Any value other
 * than EK_HASH_SHA1 selects SHA-256. */
#define EK_HASH_SHA1 20
#define EK_HASH_SHA256 23

#endif /* EK_BASE_H */
