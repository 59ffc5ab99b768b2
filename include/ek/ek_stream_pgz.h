/**
 * @file ek_stream_pgz.h
 * @brief The parallel gzip writer: gzip deflated on every core, as one
 * member, independent members or BGZF.
 *
 * Opened for writing (the only mode it has), it compresses what is written
 * into it into standard gzip and writes that to its base, using several
 * threads. The input is cut into blocks of EK_STREAM_PROP_BLOCK_SIZE bytes,
 * each compressed on its own through the block compressor table
 * (ek_pgz_compressor.h: zlib's after create, ISA-L's or libdeflate's from
 * their libraries), so the blocks can be compressed at once and joined in
 * order. EK_STREAM_PROP_MEMBERS chooses how:
 *  - #EK_PGZ_ONE_MEMBER (after create): one gzip member. Each block has the
 *    32 KiB of input before it as its dictionary and ends on a byte boundary;
 *    with zlib the bytes are those the writer always wrote. Needs a table
 *    with #EK_PGZ_CAP_CONTINUE.
 *  - #EK_PGZ_INDEPENDENT: every block a gzip member of its own (header,
 *    complete deflate data, trailer), no dictionary: a few percent larger,
 *    and decodable in parallel by any reader that finds the members. Any
 *    table, libdeflate's included.
 *  - #EK_PGZ_BGZF: independent members of at most #EK_STREAM_PGZ_BGZF_BLOCK
 *    input bytes (the block size setting is not used) as bgzip writes them:
 *    each member's header has the extra subfield 'B' 'C' giving its size
 *    less one, no member exceeds 64 KiB (a block whose compressed data would
 *    not fit is stored), and the file ends with bgzip's 28-byte empty
 *    member. bgzip, samtools and tabix take it, and
 *    ek_stream_pgz_set_gzi_target() writes its .gzi index.
 * ek_stream_pgz_set_name_time() puts the source's name and time into the
 * first member's header, as gzip does by default (not in BGZF).
 * Any gzip reader reads every mode; the deflate stream with window bits 31
 * reads one member.
 *
 * The bytes written to the base depend only on the input, the table, the
 * level, the mode, the block size and the name and time, never on the
 * thread count or on timing. Output reaches the base
 * strictly in order and always from the caller's thread, so the base needs no
 * locking of its own. At most 2 x threads + 2 blocks are held at once (one
 * with a single thread): a write that would need more compresses blocks no
 * worker has started itself, then waits for the oldest one to be
 * compressed and written.
 *
 * One stream object is used by one caller thread at a time. Its worker
 * threads are internal: open starts them, close and delete stop and join
 * them on every path. The table's states are made at open, one per worker
 * and one for the caller.
 *
 * Properties (ek_stream_pgz_get_prop_int64(), ek_stream_pgz_set_prop_int64());
 * a set value out of range gives EK_PARAM_ERROR and changes nothing; the
 * settings take effect at the next open:
 *  - EK_STREAM_PROP_COMPRESS_LEVEL, set only: in the current table's range
 *    (zlib's 0 to 9), or -1 for the table's default (zlib's 6); -1 after
 *    create. Open checks it again against the table chosen by then.
 *  - EK_STREAM_PROP_MEMBERS, get and set: #EK_PGZ_ONE_MEMBER,
 *    #EK_PGZ_INDEPENDENT or #EK_PGZ_BGZF; #EK_PGZ_ONE_MEMBER after create.
 *  - EK_STREAM_PROP_THREADS, get and set: 1 to EK_STREAM_PGZ_MAX_THREADS;
 *    after create the number of online CPUs. 1 compresses on the caller's
 *    thread with no worker threads.
 *  - EK_STREAM_PROP_BLOCK_SIZE, get and set: EK_STREAM_PGZ_MIN_BLOCK to
 *    EK_STREAM_PGZ_MAX_BLOCK; EK_STREAM_PGZ_DEFAULT_BLOCK (128 KiB) after
 *    create.
 *  - EK_STREAM_PROP_TOTAL_IN, get: bytes accepted since open.
 *  - EK_STREAM_PROP_TOTAL_OUT, get: bytes the base accepted since open.
 *  - EK_STREAM_PROP_INDEX_SPACING, get and set: 64 KiB to 1 GiB; 1 MiB
 *    after create. The spacing of the index written with
 *    ek_stream_pgz_set_index_target().
 *  - Any other identifier, or a get of the level: EK_EXIST_ERROR.
 *
 * Failures: a base write that fails or takes fewer bytes spoils the stream;
 * every later write returns EK_WRITE_ERROR without reaching the base, and
 * close returns EK_CLOSE_ERROR without sending a tail. A deflater failure
 * while compressing a block is reported by the next write (EK_DATA_ERROR) or
 * by close, and error() gives the deflater's code (zlib's for zlib). Open
 * answers EK_MEM_ERROR, leaving the stream closed with nothing held, when
 * memory, a compressor state or a thread cannot be had.
 *
 * Memory: create allocates the record; open allocates the blocks, the
 * compressor states and the threads, all freed by close, or by delete for a stream left
 * open. The bytes held grow with the threads and the block size (see above).
 */
#ifndef EK_STREAM_PGZ_H
#define EK_STREAM_PGZ_H

#include "ek_stream.h"

EK_EXTERN_C_BEGIN

/** Smallest block size (EK_STREAM_PROP_BLOCK_SIZE), 32 KiB. */
#define EK_STREAM_PGZ_MIN_BLOCK (32 * 1024)
/** Largest block size, 16 MiB. */
#define EK_STREAM_PGZ_MAX_BLOCK (16 * 1024 * 1024)
/** Block size after create, 128 KiB. */
#define EK_STREAM_PGZ_DEFAULT_BLOCK (128 * 1024)
/** Most threads (EK_STREAM_PROP_THREADS). */
#define EK_STREAM_PGZ_MAX_THREADS 256
/** Input bytes of every BGZF member but the last, as bgzip's. */
#define EK_STREAM_PGZ_BGZF_BLOCK 65280

/** EK_STREAM_PROP_MEMBERS: all blocks in one gzip member. */
#define EK_PGZ_ONE_MEMBER 0
/** EK_STREAM_PROP_MEMBERS: every block a gzip member of its own. */
#define EK_PGZ_INDEPENDENT 1
/** EK_STREAM_PROP_MEMBERS: BGZF, bgzip's independent members. */
#define EK_PGZ_BGZF 2

/** The workers, blocks and zlib states of an open stream; internal. */
typedef struct ek_pgz_engine ek_pgz_engine;
/** The index of the member being written, while it is recorded; internal. */
typedef struct ek_pgz_index ek_pgz_index;
/** The member starts recorded for the .gzi index; internal. */
typedef struct ek_pgz_gzi ek_pgz_gzi;
struct ek_pgz_compressor;

/** The parallel gzip writer's record. */
typedef struct ek_stream_pgz {
    ek_stream stream;        /**< the stream header; base receives the gzip member */
    ek_pgz_engine *engine;   /**< null while closed */
    int64_t total_in;        /**< bytes accepted since open */
    int64_t total_out;       /**< bytes the base accepted since open */
    int32_t level;           /**< 0 to 9; 6 after create */
    int32_t threads;         /**< for the next open */
    int32_t block_size;      /**< for the next open */
    int32_t status;          /**< first failure of this open as a status, 0 if none */
    int32_t error;           /**< zlib's last failing result, 0 if none */
    uint8_t opened;          /**< 1 from a successful open until close */
    ek_stream *index_target; /**< where close writes the member's index, or null */
    ek_pgz_index *index;     /**< the index being recorded; null unless open with a target */
    int64_t index_spacing;   /**< #EK_STREAM_PROP_INDEX_SPACING for the next open */
    const struct ek_pgz_compressor *compressor; /**< the block compressor for the next open */
    int32_t members;                            /**< #EK_STREAM_PROP_MEMBERS for the next open */
    ek_stream *gzi_target;                      /**< where close writes the .gzi index, or null */
    ek_pgz_gzi *gzi; /**< the member starts recorded; null unless open with a target */
    uint64_t start;  /**< offset in the file of the first member */
    char *name;      /**< the name the first header stores (malloc'ed), or null */
    uint32_t mtime;  /**< the time the first header stores, 0 for none */
} ek_stream_pgz;

EK_STATIC_ASSERT(offsetof(ek_stream_pgz, stream) == 0, "header must come first");

/**
 * Opens the stream for writing with the level, threads and block size set
 * before, and starts the worker threads. Nothing reaches the base before the
 * first block is done.
 *
 * @param stream a parallel gzip writer.
 * @param path ignored; may be null.
 * @param mode exactly EK_OPEN_MODE_WRITE.
 * @return EK_OK; EK_PARAM_ERROR for a null stream, a level outside the
 *         table's range, or one-member mode with a table without
 *         #EK_PGZ_CAP_CONTINUE or with a .gzi target; EK_OPEN_ERROR for any
 *         other mode or when the stream is open already; EK_MEM_ERROR, the
 *         stream staying closed with nothing held, when memory, a
 *         compressor state or a thread cannot be had.
 */
EK_API int32_t ek_stream_pgz_open(ek_stream *stream, const char *path, int32_t mode);
/**
 * Asks whether the stream is open.
 *
 * @param stream a parallel gzip writer, or null.
 * @return EK_OK when open, else EK_OPEN_ERROR.
 */
EK_API int32_t ek_stream_pgz_is_open(ek_stream *stream);
/**
 * The stream is never open for reading.
 *
 * @param stream ignored.
 * @param buffer ignored.
 * @param size ignored.
 * @return always EK_OPEN_ERROR.
 */
EK_API int32_t ek_stream_pgz_read(ek_stream *stream, void *buffer, int32_t size);
/**
 * Takes @p size bytes into the current block; full blocks go to the workers,
 * and finished ones, in order, to the base. Waits when 2 x threads + 2 blocks
 * are held.
 *
 * @param stream a parallel gzip writer, open.
 * @param buffer the bytes; copied, borrowed for the call only.
 * @param size bytes to write, 0 or more.
 * @return @p size; EK_PARAM_ERROR for a null stream, a negative size or a
 *         null buffer with a size; EK_OPEN_ERROR when closed; EK_WRITE_ERROR
 *         when the base refused bytes, now or before; EK_DATA_ERROR when the
 *         deflater failed on a block (error() gives its code).
 */
EK_API int32_t ek_stream_pgz_write(ek_stream *stream, const void *buffer, int32_t size);
/**
 * The stream has no position.
 *
 * @param stream ignored.
 * @return always EK_TELL_ERROR.
 */
EK_API int64_t ek_stream_pgz_tell(ek_stream *stream);
/**
 * The stream cannot seek.
 *
 * @param stream ignored.
 * @param offset ignored.
 * @param origin ignored.
 * @return always EK_SEEK_ERROR.
 */
EK_API int32_t ek_stream_pgz_seek(ek_stream *stream, int64_t offset, int32_t origin);
/**
 * Compresses the last block, writes everything left and the gzip trailer (in
 * BGZF mode the end-of-file member) to the base (which stays open), writes
 * the indexes asked for, then stops and joins the workers and frees
 * what open allocated. A spoiled stream sends nothing more.
 *
 * @param stream a parallel gzip writer.
 * @return EK_OK (also for a closed stream after a clean run); EK_PARAM_ERROR
 *         for a null stream; EK_CLOSE_ERROR when any failure happened since
 *         open, the tail included.
 */
EK_API int32_t ek_stream_pgz_close(ek_stream *stream);
/**
 * Gives the deflater's last failing result.
 *
 * @param stream a parallel gzip writer.
 * @return the deflater's code (zlib's result for zlib), 0 if none;
 *         EK_PARAM_ERROR for a null stream.
 */
EK_API int32_t ek_stream_pgz_error(ek_stream *stream);
/**
 * Reads a property (see the list in the file's overview).
 *
 * @param stream a parallel gzip writer.
 * @param property an EK_STREAM_PROP_* identifier.
 * @param value where the value is stored on success.
 * @return EK_OK; EK_PARAM_ERROR for a null stream or value; EK_EXIST_ERROR
 *         for a property not answered.
 */
EK_API int32_t ek_stream_pgz_get_prop_int64(ek_stream *stream, int32_t property, int64_t *value);
/**
 * Sets the level, threads, block size, index spacing or members for the
 * next open (see the list in the file's overview); the value is checked at
 * once.
 *
 * @param stream a parallel gzip writer.
 * @param property EK_STREAM_PROP_COMPRESS_LEVEL, EK_STREAM_PROP_THREADS,
 *        EK_STREAM_PROP_BLOCK_SIZE, EK_STREAM_PROP_INDEX_SPACING or
 *        EK_STREAM_PROP_MEMBERS.
 * @param value the value.
 * @return EK_OK; EK_PARAM_ERROR for a null stream or a value out of range;
 *         EK_EXIST_ERROR for another property.
 */
EK_API int32_t ek_stream_pgz_set_prop_int64(ek_stream *stream, int32_t property, int64_t value);
/**
 * Creates a closed parallel gzip writer: zlib at level 6, one member, one
 * thread per online CPU, 128 KiB blocks. No thread starts before open. The caller owns it and frees
 * it with ek_stream_pgz_delete().
 *
 * @param handle where the new stream (or null) is also stored; may be null.
 * @return the new stream, or null when memory runs out.
 */
EK_API ek_stream *ek_stream_pgz_create(ek_stream **handle);
/**
 * Frees the record and sets the handle to null; a stream still open has its
 * workers stopped and joined and everything freed, with nothing more written
 * to the base (the member is left unfinished: close first).
 *
 * @param handle the caller's handle; may be null, may hold null.
 */
EK_API void ek_stream_pgz_delete(ek_stream **handle);
/**
 * Gives the parallel gzip writer's operation table, for ek_stream_create().
 *
 * @return the address of ek_stream_pgz_vtbl.
 */
EK_API const ek_stream_vtbl *ek_stream_pgz_get_interface(void);

/**
 * Makes the writer write, at close, the index of the member it wrote, in
 * the seekable gzip reader's index file format (ek_stream_gzindex.h), so the
 * file can be read from any offset, and on several threads, with no
 * indexing pass: ek_stream_gzindex_import() takes it. In the independent
 * modes the points are member starts (no window): the first member's and
 * each one at least the spacing past the point before.
 *
 * The index has a point at the member's start and one at the first block
 * boundary at least #EK_STREAM_PROP_INDEX_SPACING uncompressed bytes past
 * the point before (get, set before open: 64 KiB to 1 GiB, 1 MiB after
 * create; others #EK_PARAM_ERROR); with a spacing below the block size,
 * every block boundary is a point. The blocks end on a byte boundary after
 * their sync flush and their dictionary is the 32 KiB of input before them,
 * so recording costs no decoding: a point's window is compressed as it is
 * reached, and span CRCs are joined from the blocks' CRCs.
 *
 * Offsets in the index are offsets in the file: the member starts where the
 * base tells it is when the header is written (0 when the base cannot
 * tell). The index also holds the file's size and the CRC-32 of its first
 * and last 64 KiB, from the bytes the writer sent; a member that does not
 * start at offset 0 has those bytes read back from the base at close, which
 * then needs a base that can seek and read. Uncompressed offsets count from
 * this member's first byte: a reader using the index sees the member alone,
 * whatever comes before it. To index a file that holds other gzip members
 * before this one, let the seekable reader build its index instead.
 *
 * Memory: the index (per point 40 bytes and its window, compressed at
 * zlib's level 1) and 64 KiB for the fingerprint, held from open to close.
 *
 * @param stream the parallel gzip writer, not open
 * @param index the stream close writes the index to (borrowed, open for
 *        writing at close); null writes none (the setting after create)
 * @return #EK_OK; #EK_PARAM_ERROR for a null stream; #EK_OPEN_ERROR while
 *         the stream is open. A close that cannot write the index returns
 *         #EK_CLOSE_ERROR, the member itself being complete.
 */
EK_API int32_t ek_stream_pgz_set_index_target(ek_stream *stream, ek_stream *index);

/**
 * Makes the writer write, at close, bgzip's .gzi index of the members it
 * wrote (as `bgzip -i` does): the number of entries, then for every member
 * but the first and the end-of-file member the offset of its header in the
 * file and the uncompressed offset of its first byte, all 64-bit
 * little-endian. Empty input gives no entries (count 0). Offsets count from
 * where the base tells the first member starts (0 when it cannot tell).
 * Only for the independent modes: an open in one-member mode with a target
 * gives #EK_PARAM_ERROR.
 *
 * Memory: 16 bytes per member, held from open to close.
 *
 * @param stream the parallel gzip writer, not open
 * @param gzi the stream close writes the .gzi to (borrowed, open for
 *        writing at close); null writes none (the setting after create)
 * @return #EK_OK; #EK_PARAM_ERROR for a null stream; #EK_OPEN_ERROR while
 *         the stream is open. A close that cannot write the .gzi returns
 *         #EK_CLOSE_ERROR, the file itself being complete.
 */
EK_API int32_t ek_stream_pgz_set_gzi_target(ek_stream *stream, ek_stream *gzi);

/**
 * Sets the original file name and modification time that the first member's
 * header stores, as gzip stores them when compressing a file (gzip -N, its
 * default; `gzip -N -d` and `gzip -lv` show them): the header gets the
 * FNAME field and the MTIME field. In one-member mode that is the file's
 * only header; in independent mode only the first member carries them
 * (later members have zlib's plain header, so that the file's size grows
 * by the name once); in BGZF mode neither is stored, as bgzip stores none,
 * and the setting is ignored. After create there is neither (as `gzip -n`):
 * the header has no name and an MTIME of 0. The setting stays for every
 * later open until it is set again.
 *
 * The name is stored byte for byte up to its terminating NUL; gzip stores
 * the file's base name without its directory, and readers of the header
 * expect that. An empty or null name stores no FNAME field.
 *
 * Memory: a copy of the name, held until the next call or delete.
 *
 * @param stream the parallel gzip writer, not open
 * @param name the name to store (copied), or null for none
 * @param mtime seconds since 1970-01-01 UTC, 0 (none) to 4294967295: the
 *        header's MTIME field holds 32 bits, and gzip stores 0 for a time
 *        it cannot hold
 * @return #EK_OK; #EK_PARAM_ERROR for a null stream or an mtime out of
 *         range; #EK_OPEN_ERROR while the stream is open; #EK_MEM_ERROR when
 *         the copy cannot be had. On failure the setting is unchanged.
 */
EK_API int32_t ek_stream_pgz_set_name_time(ek_stream *stream, const char *name, int64_t mtime);

/** The parallel gzip writer's operation table. */
extern EK_API const ek_stream_vtbl ek_stream_pgz_vtbl;

EK_EXTERN_C_END

#endif /* EK_STREAM_PGZ_H */
