/**
 * @file ek_gzindex_isal.h
 * @brief The ISA-L span and run decoders of the seekable gzip reader, in the
 * library ek_isal.
 *
 * It decodes the spans of an indexed gzip file with ISA-L's inflate, primed
 * with the bits of the span's first byte and given the window before the
 * span as its dictionary, and takes the CRC-32 of the output with ISA-L's
 * folding CRC. On good data it gives the bytes libek's zlib decoder gives;
 * corrupt data fails with one of the same statuses, or yields bytes whose
 * CRC-32 the caller finds wrong. One exception: a dynamic block whose
 * Huffman code is incomplete, which zlib refuses, is decoded as its codes
 * say when its data uses none of the missing codes (ek_stream_gzindex.h,
 * "Incomplete Huffman codes"); the run decoder likewise. A program that links ek_isal
 * chooses it with
 * `ek_stream_gzindex_set_decoder(reader, ek_gzindex_decoder_isal())`.
 *
 * Memory: each state holds one ISA-L inflate state (about 85 KiB), made by
 * the table's create on the thread that opens the reader.
 *
 * Threads: as for every decoder table (ek_gzindex_decoder.h).
 */
#ifndef EK_GZINDEX_ISAL_H
#define EK_GZINDEX_ISAL_H

#include "ek_gzindex_decoder.h"

EK_EXTERN_C_BEGIN

/**
 * The span decoder built on ISA-L.
 * @return a constant table, never null.
 */
EK_API const ek_gzindex_decoder *ek_gzindex_decoder_isal(void);

/**
 * The run decoder built on ISA-L, for the reader's first read on several
 * threads without an index:
 * `ek_stream_gzindex_set_run_decoder(reader, ek_gzindex_run_decoder_isal())`.
 * It finds where it stands from ISA-L's bit buffer and its copy of a block
 * header not yet whole. Memory: as the span decoder's state.
 * @return a constant table, never null.
 */
EK_API const ek_gzindex_run_decoder *ek_gzindex_run_decoder_isal(void);

EK_EXTERN_C_END

#endif /* EK_GZINDEX_ISAL_H */
