/**
 * @file ek_pgz_compressor.h
 * @brief Block compressors of the parallel gzip writer: the plug-in through
 * which a faster deflater compresses the writer's blocks.
 *
 * The parallel writer (ek_stream_pgz.h) cuts its input into blocks and has
 * each compressed on its own, on any of its threads, into raw deflate data.
 * It does so through a compressor table: libek's own deflates with zlib
 * (ek_pgz_compressor_zlib(), the writer's table after create); the ek_isal
 * library offers one built on ISA-L (ek_pgz_compressor_isal() in
 * ek_pgz_isal.h) and the ek_libdeflate library one built on libdeflate
 * (ek_pgz_compressor_libdeflate() in ek_pgz_libdeflate.h). libek itself
 * depends on neither: a program that links one of them hands its table to
 * the writer with ek_stream_pgz_set_compressor().
 *
 * A block is compressed in one call. Its output is raw deflate data (no
 * gzip or zlib framing). With @c last set, the data ends with a final
 * block, so it is complete deflate data. Without it, a table that has
 * #EK_PGZ_CAP_CONTINUE ends it on a byte boundary with no final block (an
 * empty stored block after the last one, as zlib's sync flush does), so that
 * the next block's data can follow it in the same deflate stream; a table
 * without it refuses such a block. A dictionary (the input just before the
 * block) may be referred to by the block's data only where the table has
 * #EK_PGZ_CAP_CONTINUE; a table without it refuses one. The bytes written
 * depend only on the table, the level, the block, its dictionary and
 * @c last, never on the state's history or the thread.
 *
 * Threads: a table is constant and may be shared freely. A state made by
 * create() belongs to one thread at a time; different states may compress
 * at once.
 */
#ifndef EK_PGZ_COMPRESSOR_H
#define EK_PGZ_COMPRESSOR_H

#include "ek_stream.h"

EK_EXTERN_C_BEGIN

/** Most bytes of dictionary a block may have: deflate's window. */
#define EK_PGZ_DICT_SIZE 32768

/** Capability: takes a dictionary and can end a block without a final block,
 *  so the writer can make one gzip member of all its blocks. */
#define EK_PGZ_CAP_CONTINUE 1u

/** One block to compress; every pointer is the caller's and outlives the
 *  call. */
typedef struct ek_pgz_block {
    const uint8_t *in;   /**< the block's input */
    size_t in_len;       /**< bytes at in, 0 or more */
    const uint8_t *dict; /**< the dict_len input bytes just before in, or null */
    size_t dict_len;     /**< 0 to EK_PGZ_DICT_SIZE; 0 when dict is null */
    uint32_t last;       /**< 1: end with a final block; 0: end byte-aligned, not final */
    uint8_t *out;        /**< room for out_cap bytes */
    size_t out_cap;      /**< bytes of room; bound() of in_len is always enough */
    size_t out_len;      /**< out: bytes of deflate data written on success */
    uint32_t crc;        /**< out: CRC-32 of the in_len input bytes on success */
    int32_t error;       /**< out: on failure, the deflater's own nonzero code */
} ek_pgz_block;

/** A block compressor: its levels, what it can do, four functions and a
 *  name for reports. */
typedef struct ek_pgz_compressor {
    /** A short name of the deflater, such as "zlib", "isal" or "libdeflate". */
    const char *name;
    /** Lowest level create() takes. */
    int32_t min_level;
    /** Highest level create() takes. */
    int32_t max_level;
    /** The level a writer uses when asked for level -1. */
    int32_t default_level;
    /** EK_PGZ_CAP_* bits. */
    uint32_t caps;
    /**
     * Makes the state one thread compresses with.
     * @param level min_level to max_level.
     * @return the state, or null when memory runs out or the level is out of
     *         range.
     */
    void *(*create)(int32_t level);
    /**
     * Frees a state made by create().
     * @param state the state; null does nothing.
     */
    void (*destroy)(void *state);
    /**
     * Most bytes of output a block of @p in_len bytes can need, with or
     * without a dictionary and final block.
     * @param state a state from create().
     * @param in_len the block's input size.
     */
    size_t (*bound)(void *state, size_t in_len);
    /**
     * Compresses one block into block->out and sets out_len and crc.
     * @param state a state from create(), used by one thread at a time.
     * @param block the block.
     * @return EK_OK; EK_BUF_ERROR when out_cap is too small (the caller may
     *         try again with more room); EK_PARAM_ERROR for a dictionary or
     *         a block that is not last given to a table without
     *         #EK_PGZ_CAP_CONTINUE; EK_MEM_ERROR or EK_DATA_ERROR when the
     *         deflater fails. On failure error is set nonzero and out holds
     *         nothing to rely on.
     */
    int32_t (*compress)(void *state, ek_pgz_block *block);
} ek_pgz_compressor;

/**
 * libek's block compressor, built on zlib's deflate: levels 0 to 9 (6 for
 * -1), #EK_PGZ_CAP_CONTINUE; the writer's table after create, whose one
 * gzip member it writes byte for byte as it always has. error is zlib's
 * result.
 * @return a constant table, never null.
 */
EK_API const ek_pgz_compressor *ek_pgz_compressor_zlib(void);

/**
 * Chooses the table the parallel gzip writer compresses its blocks with.
 * Taken at the next open, which checks the level against the table's range
 * and, for a table without #EK_PGZ_CAP_CONTINUE, that the writer writes
 * independent members (#EK_STREAM_PROP_MEMBERS).
 * @param stream a parallel gzip writer (ek_stream_pgz), not open.
 * @param compressor the table, which must outlive the stream's use of it;
 *        null chooses ek_pgz_compressor_zlib().
 * @return EK_OK; EK_PARAM_ERROR for a null stream or a table with a null
 *         function or an empty level range; EK_OPEN_ERROR while the stream
 *         is open.
 */
EK_API int32_t ek_stream_pgz_set_compressor(ek_stream *stream, const ek_pgz_compressor *compressor);

EK_EXTERN_C_END

#endif /* EK_PGZ_COMPRESSOR_H */
