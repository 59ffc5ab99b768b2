/**
 * @file ek_base.h
 * @brief Shared definitions of the ek_ library: status codes, open-mode
 * flags, seek origins, stream property identifiers and hash algorithm
 * identifiers.
 *
 * Every ek_ function has C linkage; this header compiles as C (C99 or later)
 * and as C++.
 *
 * Statuses: functions that can fail return a signed 32-bit status, EK_OK or
 * one of the negative EK_*_ERROR codes below; read and write operations
 * return a byte count (0 or more) or a negative status; tell returns a 64-bit
 * position or a negative status. ek_status_string() gives a short text for
 * any of them.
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

/**
 * @def EK_EXTERN_C_BEGIN
 * Opens a block of declarations with C linkage in C++; empty in C.
 * @def EK_EXTERN_C_END
 * Closes the block that EK_EXTERN_C_BEGIN opened; empty in C.
 * @def EK_STATIC_ASSERT
 * A compile-time check of a condition, with a message, in C and in C++.
 */
#ifdef __cplusplus
#define EK_EXTERN_C_BEGIN extern "C" {
#define EK_EXTERN_C_END }
#define EK_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define EK_EXTERN_C_BEGIN
#define EK_EXTERN_C_END
#define EK_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/**
 * @def EK_API
 * Marks the library's public functions: the only symbols a shared libek
 * exports (everything else is built hidden).
 */
#if defined(__GNUC__) || defined(__clang__)
#define EK_API __attribute__((visibility("default")))
#else
#define EK_API
#endif

/** @name Status codes
 * Functions that can fail return one of these (negative) or EK_OK; read and
 * write return a byte count (>= 0) or a negative status.
 * @{ */
/** Success. */
#define EK_OK 0
/** A dispatched operation found the stream not open, the stream or its
 * table lacks the slot (open, is-open), or a copy or typed I/O failed. */
#define EK_STREAM_ERROR (-1)
/** The compression library rejected the data (also zlib's Z_DATA_ERROR). */
#define EK_DATA_ERROR (-3)
/** Memory could not be had, in the library or a library beneath it (also
 * zlib's Z_MEM_ERROR). */
#define EK_MEM_ERROR (-4)
/** The caller's buffer is too small, or compressed input ended too early
 * (also zlib's Z_BUF_ERROR). */
#define EK_BUF_ERROR (-5)
/** A typed read met the end of the stream. */
#define EK_END_OF_STREAM (-101)
/** A required argument is missing or out of range, or the stream type lacks
 * the operation. */
#define EK_PARAM_ERROR (-102)
/** An operating-system call failed, or the operation cannot work on the
 * path given. */
#define EK_SYSTEM_ERROR (-104)
/** The crypto library's random generator failed. */
#define EK_CRYPT_ERROR (-106)
/** The thing asked for does not exist or does not match: a file, a
 * separator, a wildcard, a pattern, a property the stream does not answer. */
#define EK_EXIST_ERROR (-107)
/** An unsupported command-line option. */
#define EK_SUPPORT_ERROR (-109)
/** A digest, HMAC or AES key set-up call of the crypto library failed. */
#define EK_HASH_ERROR (-110)
/** A stream could not be opened, or is not open. */
#define EK_OPEN_ERROR (-111)
/** A stream could not be closed cleanly. */
#define EK_CLOSE_ERROR (-112)
/** Seeking failed or the stream cannot seek. */
#define EK_SEEK_ERROR (-113)
/** The position is unknown or the stream cannot tell. */
#define EK_TELL_ERROR (-114)
/** Reading failed. */
#define EK_READ_ERROR (-115)
/** Writing failed or wrote less than asked. */
#define EK_WRITE_ERROR (-116)
/** Signing or signature verification failed. */
#define EK_SIGN_ERROR (-117)
/** The caller's progress callback asked to stop. */
#define EK_CANCEL_ERROR (-118)
/** @} */

EK_EXTERN_C_BEGIN

/**
 * A short English text for a status code, saying what happened in the terms
 * of the person running the program (for example "invalid or corrupt
 * compressed data, or a checksum mismatch" for EK_DATA_ERROR), fit for an
 * error message.
 *
 * @param status any number; the codes above, and -2 (zlib's stream-state
 *        error, which the deflate stream's read passes through), have texts
 *        of their own.
 * @return a static string, never null and never to be freed; numbers that
 *         are no status code give "unknown status".
 */
EK_API const char *ek_status_string(int32_t status);

EK_EXTERN_C_END

/** @name Open-mode flags
 * Given to a stream's open, combined as a bit set; each stream type says
 * which combinations it accepts.
 * @{ */
/** Open for reading. */
#define EK_OPEN_MODE_READ 1
/** Open for writing. */
#define EK_OPEN_MODE_WRITE 2
/** Write into an existing file from its end (file stream). */
#define EK_OPEN_MODE_APPEND 4
/** Create the file, or empty an existing one (file stream). */
#define EK_OPEN_MODE_CREATE 8
/** @} */

/** @name Seek origins
 * The same numbers as SEEK_SET, SEEK_CUR and SEEK_END.
 * @{ */
/** From the start of the stream. */
#define EK_SEEK_SET 0
/** From the current position. */
#define EK_SEEK_CUR 1
/** From the end of the stream. */
#define EK_SEEK_END 2
/** @} */

/** @name Stream property identifiers
 * Signed 64-bit values, read with ek_stream_get_prop_int64() and set with
 * ek_stream_set_prop_int64(). Each stream type's header lists the ones it
 * answers, their ranges and defaults; any other gives EK_EXIST_ERROR.
 * @{ */
/** Bytes taken in since open. */
#define EK_STREAM_PROP_TOTAL_IN 1
/** Most bytes to take in (a read limit); 0 or less means none. */
#define EK_STREAM_PROP_TOTAL_IN_MAX 2
/** Bytes given out since open. */
#define EK_STREAM_PROP_TOTAL_OUT 3
/** Most bytes to give out. */
#define EK_STREAM_PROP_TOTAL_OUT_MAX 4
/** Size of a format header. */
#define EK_STREAM_PROP_HEADER_SIZE 5
/** Compression level. */
#define EK_STREAM_PROP_COMPRESS_LEVEL 9
/** Window bits, which also choose the framing (raw, zlib, gzip). */
#define EK_STREAM_PROP_COMPRESS_WINDOW 11
/** Number of threads. */
#define EK_STREAM_PROP_THREADS 12
/** Size of the blocks compressed independently. */
#define EK_STREAM_PROP_BLOCK_SIZE 13
/** Get only: bytes after the last member that begin no member. */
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
/** How the parallel gzip writer frames its blocks: one member, independent
 *  members or BGZF (get; set before open). */
#define EK_STREAM_PROP_MEMBERS 19
/** Get only: the spans of the seekable gzip reader's index whose CRC-32 it
 *  does not hold, nor has a read found and checked (see
 *  ek_stream_gzindex_verify()). */
#define EK_STREAM_PROP_INDEX_UNCHECKED 20
/** @} */

/** @name Hash algorithm identifiers
 * Of the digest and HMAC objects. Any value other than EK_HASH_SHA1 selects
 * SHA-256.
 * @{ */
/** SHA-1 (20-byte digest). */
#define EK_HASH_SHA1 20
/** SHA-256 (32-byte digest). */
#define EK_HASH_SHA256 23
/** @} */

#endif /* EK_BASE_H */
