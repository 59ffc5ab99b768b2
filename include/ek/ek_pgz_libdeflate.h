/**
 * @file ek_pgz_libdeflate.h
 * @brief The libdeflate block compressor of the parallel gzip writer, in the
 * library ek_libdeflate.
 *
 * It deflates each of the writer's blocks with libdeflate at libdeflate's
 * levels 1 to 12 (6 for -1): at level 6 about twice as fast as zlib's level
 * 6 for a few percent more output. libdeflate compresses a whole buffer
 * into complete deflate data, with no dictionary: the table has no
 * #EK_PGZ_CAP_CONTINUE, so the writer must write independent members or
 * BGZF (#EK_STREAM_PROP_MEMBERS), which every gzip reader reads; an open in
 * one-member mode gives #EK_PARAM_ERROR. The same input, level and block
 * size give the same file on any thread count. A program that links
 * ek_libdeflate chooses it with
 * `ek_stream_pgz_set_compressor(writer, ek_pgz_compressor_libdeflate())`.
 *
 * Memory: each state is one libdeflate compressor (up to about 1 MiB at the
 * highest levels), one per writer thread, made at the writer's open.
 *
 * Threads: as for every compressor table (ek_pgz_compressor.h).
 */
#ifndef EK_PGZ_LIBDEFLATE_H
#define EK_PGZ_LIBDEFLATE_H

#include "ek_pgz_compressor.h"

EK_EXTERN_C_BEGIN

/**
 * The block compressor built on libdeflate.
 * @return a constant table, never null.
 */
EK_API const ek_pgz_compressor *ek_pgz_compressor_libdeflate(void);

EK_EXTERN_C_END

#endif /* EK_PGZ_LIBDEFLATE_H */
