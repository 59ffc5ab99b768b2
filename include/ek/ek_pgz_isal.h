/**
 * @file ek_pgz_isal.h
 * @brief The ISA-L block compressor of the parallel gzip writer, in the
 * library ek_isal.
 *
 * It deflates the writer's blocks with ISA-L at ISA-L's own levels 1 to 3
 * (2 for -1), the 32 KiB of input before a block as its dictionary, a block
 * that is not last ending with ISA-L's sync flush: it has
 * #EK_PGZ_CAP_CONTINUE, so the writer still makes one gzip member (and its
 * index) of all its blocks, and it writes independent members and BGZF as
 * well. Level 1 is several times faster than zlib's level 1 at about its
 * size; the output differs from zlib's bytes but not from itself: the same
 * input, level and block size give the same file on any thread count. The
 * CRC-32 is ISA-L's folding one. A program that links ek_isal chooses it with
 * `ek_stream_pgz_set_compressor(writer, ek_pgz_compressor_isal())` and sets
 * the level (EK_STREAM_PROP_COMPRESS_LEVEL) to 1, 2 or 3.
 *
 * Memory: each state holds one ISA-L deflate state and its level buffer
 * (a few hundred KiB), one per writer thread, made at the writer's open.
 *
 * Threads: as for every compressor table (ek_pgz_compressor.h).
 */
#ifndef EK_PGZ_ISAL_H
#define EK_PGZ_ISAL_H

#include "ek_pgz_compressor.h"

EK_EXTERN_C_BEGIN

/**
 * The block compressor built on ISA-L.
 * @return a constant table, never null.
 */
EK_API const ek_pgz_compressor *ek_pgz_compressor_isal(void);

EK_EXTERN_C_END

#endif /* EK_PGZ_ISAL_H */
