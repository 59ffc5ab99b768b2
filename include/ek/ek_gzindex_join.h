/**
 * @file ek_gzindex_join.h
 * @brief One index for gzip files joined end to end: the indexes of the
 *        pieces, written apart (by other processes or machines), merged
 *        into the index of the whole.
 *
 * A gzip file may be made of pieces compressed apart and then concatenated
 * in order (members follow members: any gunzip reads the whole as one
 * stream). When each piece was written with its index in the library's own
 * format (docs/gzindex-format.md; ek_stream_pgz's index of its output, or
 * ek_stream_gzindex_export() with #EK_GZINDEX_FORMAT_EK), the index of the
 * whole needs no decoding: ek_gzindex_join() takes the pieces' points in
 * order, shifts each piece's compressed offsets by the sizes of the pieces
 * before it and its uncompressed offsets by their data, and stamps the
 * result with the size and fingerprint of the joined file. Windows and span
 * CRCs are kept as they are: a span never crosses a piece, since every
 * piece ends with the end of a member.
 *
 * @par What is checked
 * Nothing is trusted: every piece's index must be well-formed (its own CRC,
 * its points in order) and complete, and the joined file must hold, at the
 * offset the pieces before give, exactly the bytes each piece's index was
 * made for: the sizes must add up to the joined file's size, and the CRC-32
 * of the first and of the last 64 KiB of each piece (its fingerprint) is
 * read again from the joined file. So a piece left out, given twice, taken
 * from another run or put in the wrong order is refused, without reading
 * more than 128 KiB per piece. The bytes inside a piece beyond its
 * fingerprint are vouched for by the span CRCs, which the reader checks as
 * it decodes: the joined index is a normal one, and
 * ek_stream_gzindex_import() checks it as any other.
 *
 * @par Empty pieces
 * A piece whose data is empty (a member with no data) adds no point: its
 * member lies between the points of the pieces around it, which a reader
 * decodes past. When every piece is empty, the index has the first piece's
 * point alone.
 *
 * @par .gzi
 * For pieces written as BGZF with their .gzi (bgzip's index of member
 * starts, which ek_stream_pgz writes beside its own), the .gzi of the whole
 * is the pieces' entries shifted the same way, with the first member of
 * every piece after the first, which a .gzi leaves implied, listed; each
 * piece's end-of-file member stays in place, as a member with no data.
 *
 * @par Memory
 * Holds every piece's index file while it is read (one at a time), the
 * joined index (its points and compressed windows: about the sum of the
 * pieces' index files) and, with .gzi, the joined entries.
 *
 * @par Threads
 * Uses the streams given on the caller's thread only; several joins may run
 * at once on different streams.
 */
#ifndef EK_GZINDEX_JOIN_H
#define EK_GZINDEX_JOIN_H

#include "ek_stream.h"

EK_EXTERN_C_BEGIN

/** Most pieces ek_gzindex_join() takes (2^24). */
#define EK_GZINDEX_JOIN_MAX_PIECES (16 * 1024 * 1024)

/**
 * Writes the index of a gzip file made of pieces joined in order.
 * @param indexes the pieces' index files in the library's own format, in
 *        the order of the pieces, each open for reading at its start and
 *        read to its end; the caller's
 * @param gzis the pieces' .gzi files in the same order, or null for no .gzi
 * @param count the number of pieces, 1 to #EK_GZINDEX_JOIN_MAX_PIECES
 * @param joined the joined gzip file, open for reading, able to seek and
 *        tell; its position is left anywhere
 * @param target where the joined index goes (the library's own format),
 *        open for writing
 * @param gzi_target where the joined .gzi goes; null exactly when gzis is
 * @return #EK_OK; #EK_DATA_ERROR for an index that is not the library's
 *         own, is corrupt or truncated, or is not complete, or a .gzi that
 *         is malformed or does not fit its piece's index (an entry past the
 *         piece's end); #EK_SUPPORT_ERROR for an index version this library
 *         does not read; #EK_EXIST_ERROR when the pieces do not make up
 *         @p joined (sizes that do not add up to its size, a fingerprint
 *         that differs from its bytes at the piece's place);
 *         #EK_WRITE_ERROR when a target takes fewer bytes; a failing read's
 *         or seek's status; #EK_MEM_ERROR; #EK_PARAM_ERROR for null
 *         arguments, a count out of range, or gzis and gzi_target not both
 *         null or both given. On failure the targets may hold part of their
 *         output: write them to temporary files, renamed on success.
 */
EK_API int32_t ek_gzindex_join(ek_stream *const *indexes, ek_stream *const *gzis, int32_t count,
                               ek_stream *joined, ek_stream *target, ek_stream *gzi_target);

EK_EXTERN_C_END

#endif /* EK_GZINDEX_JOIN_H */
