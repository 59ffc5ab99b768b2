/**
 * @file ek_stream_gzindex.h
 * @brief The seekable gzip reader: random access into any gzip file through
 *        an index of checkpoints, which it builds as it reads, and which can
 *        be saved and loaded.
 *
 * A reading-only stream that inflates every member of an ordinary gzip file
 * (RFC 1952) held by its base, one after the other, as one stream, and whose
 * ek_stream_gzindex_seek() and ek_stream_gzindex_tell() work in
 * @em uncompressed offsets. The base must be able to seek and tell (the file
 * stream, a memory stream, any stream whose seek and tell work); the gzip
 * file occupies the base from its offset 0 to its end. A base that cannot
 * seek or tell makes open fail with #EK_OPEN_ERROR.
 *
 * @par Checkpoints
 * While it decodes, the stream records a checkpoint at the first deflate
 * block boundary after every #EK_STREAM_PROP_INDEX_SPACING bytes of output,
 * and at the start of every member: where decoding can restart (compressed
 * offset and bit), the uncompressed offset, the 32 KiB of output before it
 * (kept compressed), and the CRC-32 of the bytes from the previous
 * checkpoint (its "span"). Spans never cross a member boundary.
 *
 * @par Seeking
 * A seek inside the part already indexed restarts at the nearest checkpoint
 * at or before the offset (or goes on from the current position when no
 * checkpoint lies between) and decodes and discards up to the offset; a
 * seek beyond it decodes forward from the last checkpoint, extending the
 * index. #EK_SEEK_END completes the index first. A seek before 0 or past the
 * end gives #EK_SEEK_ERROR; after any failed seek the position is what it
 * was before.
 *
 * @par Index files
 * ek_stream_gzindex_build() reads to the end once and completes the index;
 * ek_stream_gzindex_export() writes it to any stream, in the library's own
 * format (#EK_GZINDEX_FORMAT_EK, documented byte by byte in
 * docs/gzindex-format.md: 64-bit offsets, the gzip file's size and a
 * fingerprint of it, span CRCs, compressed windows, a CRC-32 over the whole
 * file) or in indexed_gzip's format version 1 (#EK_GZINDEX_FORMAT_INDEXED_GZIP,
 * the file its export_index writes) or as bgzip's .gzi (#EK_GZINDEX_FORMAT_GZI).
 * ek_stream_gzindex_import() reads any of them: the first two by their
 * magic; a file without either whose shape is a .gzi's (a count, then that
 * many 16-byte entries) is taken as one. indexed_gzip's file identifies the
 * gzip file by its compressed size alone and has no checksums, so an index
 * of another file of the same size is not recognised, and its spans are not
 * checked.
 *
 * @par BGZF and .gzi
 * A BGZF file (bgzip's, samtools') is a chain of members, each giving its
 * length in a BC subfield of its header. A .gzi holds nothing but member
 * starts (the first member's implied), no fingerprint and no CRC, so import
 * checks it against the file itself: it reads the compressed file once, in
 * 1 MiB pieces, following the BC lengths from offset 0, and refuses with
 * #EK_DATA_ERROR a .gzi any of whose entries is not a member of that chain at
 * the uncompressed offset the chain gives it (each member's ISIZE), or a file
 * that is not one chain of BGZF members from offset 0 exactly to its end.
 * The index made has a point at the first member and then at the first
 * member after every #EK_STREAM_PROP_INDEX_SPACING bytes of output (so every
 * span is made of whole members). Its spans hold no CRC: every member's
 * trailer checks it before any byte of its span is handed out, each span must end where
 * its last member's data ends and the next span's member header must follow
 * that member's trailer at once, and the data must end where the index says.
 * A file whose BC lengths lie consistently with the .gzi gives the bytes of
 * the members they name, like any index with no CRC. Export with
 * #EK_GZINDEX_FORMAT_GZI writes the member starts of the complete index
 * (after completing it) and needs every point to start a member whose header
 * is bgzip's 18 bytes: an index with points inside members (a single-member
 * file's) or at other headers gives #EK_SUPPORT_ERROR.
 *
 * @par Integrity
 * A span read whole from its checkpoint is checked against its CRC in the
 * index; reading a member from its start through its trailer checks the
 * member's CRC-32 and ISIZE. A mismatch, corrupt deflate data or a bad
 * header is #EK_DATA_ERROR, a file that ends inside a member
 * #EK_BUF_ERROR; the read that meets it returns the bytes before it, and
 * the next read the status. After a failed read every read returns the same
 * status until a seek succeeds. Bytes after the last member that do not
 * begin with the gzip magic end the data, unread.
 *
 * With a complete index, what the index claims is checked, never trusted:
 * import refuses an index without points, whose last span is empty (unless
 * it is the only one), or one of whose spans is longer than its compressed
 * bytes can expand to (1032 bytes a byte); a span whose member ends with it
 * must end exactly where its member's data ends, and the last span where
 * the data ends (through the last trailer); a span's last bytes must be the
 * window the next point restarts with. With the library's own index, which
 * holds every span's CRC, every byte handed out has been checked, wherever
 * a read starts. An index without span CRCs (indexed_gzip's, a .gzi's)
 * gets them from ek_stream_gzindex_verify(), or span by span as reads from
 * a member's start reach that member's trailer. Until then, every span is
 * still decoded to its end before any of its bytes is handed out, on any
 * thread count, and every member's trailer is checked when the member was
 * read from its start, wherever in a span it starts (but for a member that
 * begins inside a span and goes on past its end, which only an index whose
 * points miss member starts has: indexed_gzip's of some files of several
 * members; verification cannot vouch for its spans either); what can pass is a
 * change inside a member that began before the span being read, whose
 * effect on the output ends inside that span, before the last 32 KiB that
 * the next point's window holds. Its wrong bytes are handed out, and the
 * member's trailer reports #EK_DATA_ERROR when a read that began at or
 * before the member's start reaches its end; a read that began inside the
 * member cannot check its CRC at all.
 *
 * @par Reading on several threads
 * Once the index is complete (after ek_stream_gzindex_build(), an import, a
 * seek to the end, or a read to the end), reads go span by span: with
 * #EK_STREAM_PROP_THREADS above 1, that many worker threads decode the spans
 * after the position ahead of the caller, in order, while the caller's
 * thread reads their compressed bytes from the base and hands the decoded
 * bytes out; at most 2 x threads spans are held. Every span whose CRC the
 * index holds is checked whole before any of its bytes is handed out, on
 * one thread as on several and wherever the read starts: a corrupt span
 * ends the read at its first byte, and the next read returns its status. A
 * span ahead of the read that fails (corrupt, or its bytes cannot be read)
 * fails only the read that reaches it. A seek to a span not held drops the
 * read-ahead; with a complete index a seek only moves the position. The
 * bytes are the same for every thread count. Until the index is complete
 * the stream reads on the caller's thread alone, however many threads are
 * set, except for the first read of a file of several members or of one
 * long member (below). A span longer than 16 MiB of output (or 17 MiB
 * of compressed bytes: a spacing far above the default, a deflate block that long) is not held: the
 * caller's thread decodes it as it is handed out, after a first pass that decodes it whole to check
 * it (its CRC where the index holds one, the trailer of a member it ends). Spans without a CRC are
 * decoded whole before any of their bytes is handed out too, on one thread as on several.
 * The workers decode with zlib, or with the decoder given to ek_stream_gzindex_set_decoder()
 * (ek_gzindex_decoder.h), such as ISA-L's.
 *
 * @par Several threads without an index
 * With #EK_STREAM_PROP_THREADS above 1 and an empty index (no read, seek or
 * build since open, no import), the first read, seek or build looks, once,
 * whether the file is one chain of members from offset 0 exactly to its
 * end, reading the compressed file in 1 MiB pieces and decoding nothing
 * (when the spacing is at most 8 MiB): a BGZF member's length is its BC
 * length; a member without one is taken to end where the next gzip header
 * with a usual XFL and OS begins, or at the end of the file, as long as that
 * is at most 16 MiB on (and its ISIZE at most 16 MiB), and such a chain
 * needs two members or more. If there is a chain, it gives a provisional
 * complete index, the same as a .gzi's import makes, and reads go span by
 * span on the workers from the start. Neither the lengths nor the headers
 * found are trusted: a span is handed out only after every span before it was
 * decoded and checked as above (its members' trailers, its end, the next
 * member's header right after it), so a seek forward first reads up to its
 * target on the workers, and the end is checked before a read reports it.
 * The first failure drops the provisional index and reading goes on, from
 * the same position, on the caller's thread as with one thread from the
 * start: whatever the BC lengths say, the bytes and the status (and its
 * offset) are those of a one-thread read, and a file whose chain does not
 * hold (a single member, such as gzip's or pigz's output; a member longer
 * than 16 MiB; bytes inside a member that look like a header; trailing
 * bytes; truncation) is read as today, after at most that much scanning. The index left
 * by a read to the end through the chain is complete, with a point every
 * spacing at a member start and no span CRC: export writes it in any
 * format.
 *
 * @par One long member without an index
 * Where there is no chain, the first read (at offset 0 of a stream whose
 * index is empty) of a first member whose compressed data spans at least
 * two 4 MiB ranges (smaller files stay on one thread, as do members that
 * begin with a stored block or whose first chunk's output is less than 3/2
 * of its compressed bytes: data that does not compress decodes at the
 * speed of a copy on one thread) is
 * decoded in chunks, one per range, on the caller's thread and threads - 1
 * workers. Workers take the newest ranges submitted first, so that they
 * work ahead of the caller: a worker finds the first deflate block in its
 * range without the data before it, decodes it with the window unknown and
 * then, once the window is known, with the run decoder, up to a block
 * boundary after the range. The caller's thread joins the chunks in order;
 * a range no worker has taken yet it decodes itself, with the window known
 * and the run decoder, up to where the next chunk starts when that chunk is
 * done, so every thread decodes and no thread waits for a range nobody
 * works on. It also decodes whatever a chunk's found start missed, and
 * checks every guess against where the data before truly ended, so the
 * bytes never depend on a guess. Whether it pays is thus decided range by
 * range: where the workers fall behind (few cores, a loaded machine, a
 * fast run decoder), the caller decodes more ranges itself at one-thread
 * speed. The run decoder is zlib's inflate, or the one given to
 * ek_stream_gzindex_set_run_decoder() (ek_gzindex_decoder.h), such as
 * ISA-L's; a table that may pass a boundary unseen costs a range decoded
 * again, never a wrong byte. At most 8 threads take part (the caller and
 * 7 workers), whatever #EK_STREAM_PROP_THREADS says. A worker's search for
 * its range's first block is bounded (about 8 Mi decoded symbols' worth,
 * header tests counted) whatever the data: a search that runs out ends the
 * chunked read (data full of false block starts, which only a one-thread
 * read decodes cheaply), and the caller never waits for a search still
 * going: it decodes that range itself. Ending the chunked read (a failure,
 * a seek, close) stops every worker's job within about 64 Ki symbols. So
 * on any input the chunked read costs at most about one range's decoding
 * per thread taking part more than a one-thread read.
 * A chunk's bytes are handed out only after everything before them decoded
 * without an error, and they go into the member's CRC-32 and size, which
 * its trailer checks as on one thread. A checkpoint is recorded at the
 * first chunk boundary at least the spacing past the one before (so the
 * points are fewer than a one-thread read makes, each valid), and a read
 * to the end leaves a complete index. At the member's end, reading goes on
 * on the caller's thread. Any failure or surprise (corrupt or truncated
 * data, a block that takes a chunk past its limits below, memory,
 * threads) ends the chunked read (a chunk that reaches 32 MiB of output is
 * gone on with by the caller's thread, 32 MiB at a time): decoding
 * goes on from the last checkpoint on the caller's thread, which gives the
 * bytes and the status (and its offset) of a one-thread read. A seek,
 * build or import ends it too. The first read on one thread decodes with
 * zlib. On every thread count a failure of the deflate data comes after
 * every byte zlib decoded before it, whatever the sizes of the reads.
 *
 * @par Incomplete Huffman codes
 * zlib refuses a dynamic block whose literal/length or distance code does
 * not fill its code space (but for a lone code of one bit), and so do the
 * library's own decoders (zlib's inflate, the own decoder of the chunked
 * read, libek's zlib span and run decoders): the read fails at the block,
 * as gzip's does. ISA-L's decoders (ek_gzindex_isal.h, ek_stream_isal.h)
 * accept such a block as long as its data uses none of the missing codes,
 * and decode it as its codes say: through them a member that holds one
 * reads on past it, and its trailer checks the bytes those codes give
 * (which a crafted trailer can match). Refusing it would mean finding
 * every block's header, which ISA-L decodes past without a stop: a
 * decoding of every symbol again, about ISA-L's own cost.
 *
 * @par Properties
 * - #EK_STREAM_PROP_INDEX_SPACING: get; set only while closed, 64 KiB to
 *   1 GiB (else #EK_PARAM_ERROR); 1 MiB after create. Takes effect at open;
 *   an imported index brings its own spacing, which get then gives.
 * - #EK_STREAM_PROP_INDEX_POINTS: get: the checkpoints in the index.
 * - #EK_STREAM_PROP_UNCOMPRESSED_SIZE: get: the uncompressed size, or -1
 *   until the index is complete.
 * - #EK_STREAM_PROP_TOTAL_IN: get: compressed bytes taken in by decoding
 *   since open (bytes read again after a seek count again).
 * - #EK_STREAM_PROP_TOTAL_OUT: get: bytes returned by reads since open.
 * - #EK_STREAM_PROP_THREADS: get, set: 1 to 256 (else #EK_PARAM_ERROR); 1
 *   after create. Takes effect at open, which starts the workers (and gives
 *   #EK_MEM_ERROR, nothing left running, when memory or a thread cannot be
 *   had).
 * Any other identifier, or a set of a get-only one: #EK_EXIST_ERROR.
 *
 * @par Memory
 * open allocates the decoder (zlib's inflate state, a 64 KiB input buffer
 * and two 32 KiB work buffers); the first checkpoint with a window adds a
 * deflate state (about 270 KiB) that compresses the windows. The index
 * grows by one point (40 bytes and its compressed window, at most a little
 * over 32 KiB, typically a third of that or less) per checkpoint. Nothing
 * else grows with the file. With a complete index, span reading holds up to
 * 2 x threads spans (one on one thread), each at most 16 MiB of output and
 * 17 MiB of compressed bytes, whatever the index claims; each worker a
 * decoder state and a 32 KiB window. Reading an index file holds the file
 * (up to twice its size while it is read) and its points. Following a BGZF
 * chain (a .gzi's import, or the first read on several threads) holds a
 * 1 MiB piece of the file and one point per span, never one per member. The
 * chunked first read of one long member is bounded per range and per read,
 * whatever the data and the number of threads. Per range: 5 MiB of
 * compressed bytes, at most 4 Mi symbols while the window is unknown (2
 * bytes each, and a byte each for their resolution; a block that would go
 * further ends the chunk at its start), and output that passes 32 MiB
 * only to end a block, by 1 MiB at most (a block that goes further fails
 * the chunk, and the range is read on one thread). Per read: at most 2 x 8
 * + 4 ranges held, each worker's own decoder (its tables, and an output
 * buffer of at most 4 Mi symbols) and run decoder state, and the joined
 * output being handed out (two chunks' at most): about 1.25 GB at the
 * very worst, and a small part of it for data of a common ratio. close
 * and delete free everything.
 *
 * @par Threads
 * One stream belongs to one thread at a time; different streams may be used
 * by different threads at once (each on its own base). Its worker threads
 * are internal: open starts them, close and delete stop and join them, with
 * spans in flight dropped (the chunked first read of one long member starts
 * its own for its length and joins them when it ends, at a seek, build,
 * import, close or delete); only the caller's thread touches the base. The operation table
 * is constant and may be shared freely.
 */
#ifndef EK_STREAM_GZINDEX_H
#define EK_STREAM_GZINDEX_H

#include "ek_stream.h"

EK_EXTERN_C_BEGIN

/** The library's own index file format (see docs/gzindex-format.md). */
#define EK_GZINDEX_FORMAT_EK 0
/** indexed_gzip's index file, format version 1. */
#define EK_GZINDEX_FORMAT_INDEXED_GZIP 1
/** bgzip's .gzi index of a BGZF file: the member starts alone. */
#define EK_GZINDEX_FORMAT_GZI 2

/** Smallest value of #EK_STREAM_PROP_INDEX_SPACING (64 KiB). */
#define EK_STREAM_GZINDEX_MIN_SPACING (64 * 1024)
/** Largest value of #EK_STREAM_PROP_INDEX_SPACING (1 GiB). */
#define EK_STREAM_GZINDEX_MAX_SPACING (1024 * 1024 * 1024)
/** #EK_STREAM_PROP_INDEX_SPACING after create (1 MiB). */
#define EK_STREAM_GZINDEX_DEFAULT_SPACING (1024 * 1024)

/** The decoder and index of an open stream; internal. */
typedef struct ek_gzindex_reader ek_gzindex_reader;
/** The read paths of an open stream (its sources and their workers); internal. */
typedef struct ek_gzindex_parallel ek_gzindex_parallel;
/** A span decoder table (ek_gzindex_decoder.h). */
typedef struct ek_gzindex_decoder ek_gzindex_decoder;
/** A run decoder table (ek_gzindex_decoder.h). */
typedef struct ek_gzindex_run_decoder ek_gzindex_run_decoder;

/** The least bytes between two calls of a progress callback (4 MiB). */
#define EK_GZINDEX_PROGRESS_STEP (4 * 1024 * 1024)

/**
 * A progress callback of the long calls: build, export (its decoding),
 * verify and import.
 * @param context the context given with the callback
 * @param done bytes done: of the gzip file decoded (build, export, verify), or of
 *        the index file read (import)
 * @param total the gzip file's size (build, export, verify); -1 when unknown (import)
 * @return 0 to go on; anything else stops the call with #EK_CANCEL_ERROR
 */
typedef int32_t (*ek_gzindex_progress)(void *context, int64_t done, int64_t total);

/** The seekable gzip reader's record. */
typedef struct ek_stream_gzindex {
    ek_stream stream;                  /**< the shared header; base is the gzip file */
    ek_gzindex_reader *reader;         /**< decoder and index; null while closed */
    int64_t spacing;                   /**< #EK_STREAM_PROP_INDEX_SPACING for the next open */
    int64_t total_out;                 /**< bytes returned by reads since open */
    int32_t error;                     /**< zlib's last failing result, 0 if none */
    uint8_t opened;                    /**< 1 while open */
    ek_gzindex_parallel *parallel;     /**< the read paths; null while closed */
    const ek_gzindex_decoder *decoder; /**< their span decoder; null for zlib's */
    int32_t threads;                   /**< #EK_STREAM_PROP_THREADS for the next open */
    ek_gzindex_progress progress;      /**< ek_stream_gzindex_set_progress(); null for none */
    void *progress_context;            /**< passed to progress as it is */
    const ek_gzindex_run_decoder *run_decoder; /**< the first read's run decoder; null for zlib's */
} ek_stream_gzindex;

EK_STATIC_ASSERT(offsetof(ek_stream_gzindex, stream) == 0, "header must come first");

/**
 * Opens the stream for reading the gzip file in its base, from offset 0,
 * with an empty index. Reads nothing but the base's size.
 * @param stream a stream made by ek_stream_gzindex_create(), base set
 * @param path ignored
 * @param mode #EK_OPEN_MODE_READ, without #EK_OPEN_MODE_WRITE
 * @return #EK_OK; #EK_PARAM_ERROR for a null stream; #EK_OPEN_ERROR when it is
 *         open already, the mode does not read or asks to write, there is no
 *         base, or the base cannot seek or tell; #EK_MEM_ERROR. The stream
 *         stays closed on failure.
 */
EK_API int32_t ek_stream_gzindex_open(ek_stream *stream, const char *path, int32_t mode);

/**
 * Whether the stream is open.
 * @param stream the stream
 * @return #EK_OK when open, #EK_OPEN_ERROR when not (or null)
 */
EK_API int32_t ek_stream_gzindex_is_open(ek_stream *stream);

/**
 * Reads uncompressed bytes from the current position.
 * @param stream the stream
 * @param buffer where the bytes go
 * @param size bytes wanted; the buffer is filled unless the data ends first
 * @return bytes read, 0 at the end; #EK_DATA_ERROR (corrupt data, a CRC,
 *         ISIZE or span CRC mismatch, an index that does not fit the file),
 *         #EK_BUF_ERROR (the file ends inside a member or holds nothing),
 *         #EK_MEM_ERROR, a failing base read's status, #EK_OPEN_ERROR,
 *         #EK_PARAM_ERROR
 */
EK_API int32_t ek_stream_gzindex_read(ek_stream *stream, void *buffer, int32_t size);

/**
 * Not supported: the stream only reads.
 * @param stream the stream
 * @param buffer ignored
 * @param size ignored
 * @return always #EK_WRITE_ERROR
 */
EK_API int32_t ek_stream_gzindex_write(ek_stream *stream, const void *buffer, int32_t size);

/**
 * The current uncompressed offset.
 * @param stream the stream
 * @return the offset of the next byte a read gives; #EK_OPEN_ERROR when
 *         closed, #EK_PARAM_ERROR for null
 */
EK_API int64_t ek_stream_gzindex_tell(ek_stream *stream);

/**
 * Moves to an uncompressed offset (see the file comment for how).
 * @param stream the stream
 * @param offset bytes from the origin
 * @param origin #EK_SEEK_SET, #EK_SEEK_CUR, or #EK_SEEK_END (completes the
 *        index first)
 * @return #EK_OK; #EK_SEEK_ERROR for an offset before 0 or past the end, or
 *         an unknown origin; a decoding status (#EK_DATA_ERROR, ...) met on
 *         the way; #EK_OPEN_ERROR, #EK_PARAM_ERROR. On failure the position
 *         is unchanged.
 */
EK_API int32_t ek_stream_gzindex_seek(ek_stream *stream, int64_t offset, int32_t origin);

/**
 * Closes the stream and frees its decoder and index.
 * @param stream the stream
 * @return #EK_OK; #EK_CLOSE_ERROR when a read failed since open;
 *         #EK_PARAM_ERROR for null
 */
EK_API int32_t ek_stream_gzindex_close(ek_stream *stream);

/**
 * zlib's last failing result.
 * @param stream the stream
 * @return zlib's code of the last decoding failure, 0 if none;
 *         #EK_PARAM_ERROR for null
 */
EK_API int32_t ek_stream_gzindex_error(ek_stream *stream);

/**
 * Gets a property (see the file comment).
 * @param stream the stream
 * @param property the identifier
 * @param value where the value goes
 * @return #EK_OK, #EK_EXIST_ERROR for an identifier not answered,
 *         #EK_PARAM_ERROR for null arguments
 */
EK_API int32_t ek_stream_gzindex_get_prop_int64(ek_stream *stream, int32_t property,
                                                int64_t *value);

/**
 * Sets a property: #EK_STREAM_PROP_INDEX_SPACING while closed, and
 * #EK_STREAM_PROP_THREADS at any time (taken at the next open).
 * @param stream the stream
 * @param property the identifier
 * @param value the new value
 * @return #EK_OK; #EK_PARAM_ERROR for null, a value out of range, or the
 *         spacing set while the stream is open; #EK_EXIST_ERROR for any
 *         other identifier
 */
EK_API int32_t ek_stream_gzindex_set_prop_int64(ek_stream *stream, int32_t property, int64_t value);

/**
 * Reads from the current index's last checkpoint to the end of the file, so
 * that the index is complete; the position is unchanged. Does nothing when
 * it is complete already.
 * @param stream an open stream
 * @return #EK_OK; a decoding status (#EK_DATA_ERROR, #EK_BUF_ERROR, ...);
 *         #EK_OPEN_ERROR, #EK_PARAM_ERROR
 */
EK_API int32_t ek_stream_gzindex_build(ek_stream *stream);

/**
 * Verifies an index that lacks span CRCs (indexed_gzip's, a .gzi's, one
 * left by a read through a member chain), so that every later read through
 * it is checked as with the library's own. Completes the index first (as
 * ek_stream_gzindex_build() does), then decodes every span once from its
 * checkpoint, on the stream's threads, and checks every member's CRC-32
 * and ISIZE against its trailer and the end of the data; a span takes the
 * CRC-32 found once the trailer of every member it holds matched. Costs one
 * read of the whole file, less what reads through the complete index from
 * a member's start have checked already (a read through a member chain
 * from the start leaves nothing to do); the progress callback hears of it in
 * compressed bytes. The position is unchanged.
 * Spans that no trailer can vouch for keep no CRC (see
 * #EK_STREAM_PROP_INDEX_UNCHECKED): a span longer than 16 MiB of output or
 * 17 MiB of compressed bytes, a span in which a member begins and goes on
 * past its end, and the spans that member goes on into. The library's own
 * indexes, a .gzi's and a member chain's never have such spans at the
 * default spacing. Export the verified index in the library's own format
 * (#EK_GZINDEX_FORMAT_EK) to keep it.
 * @param stream an open stream
 * @return #EK_OK; #EK_DATA_ERROR (the file does not match the index, or
 *         is damaged), #EK_BUF_ERROR (it is cut short), or another status
 *         of decoding, with CRCs given only to the spans checked before the
 *         failure;
 *         #EK_CANCEL_ERROR when the progress callback stops it;
 *         #EK_MEM_ERROR; #EK_OPEN_ERROR, #EK_PARAM_ERROR
 */
EK_API int32_t ek_stream_gzindex_verify(ek_stream *stream);

/**
 * Writes the complete index to a stream, completing it first (as
 * ek_stream_gzindex_build() does). The position is unchanged. In the
 * library's own format every span carries its CRC-32: an index that lacks
 * some (imported from another format) is verified first, as
 * ek_stream_gzindex_verify() does, which costs one read of the file and
 * fails with its status when the file does not match the index.
 * @param stream an open stream
 * @param target where the index file goes, open for writing; the caller's
 * @param format #EK_GZINDEX_FORMAT_EK, #EK_GZINDEX_FORMAT_INDEXED_GZIP or
 *        #EK_GZINDEX_FORMAT_GZI
 * @return #EK_OK; #EK_WRITE_ERROR when the target takes fewer bytes; a
 *         status of completing or verifying the index; the base's status while reading
 *         the fingerprint or the member headers; #EK_SUPPORT_ERROR for a
 *         .gzi of an index with a point that does not start a BGZF member;
 *         #EK_PARAM_ERROR for null arguments or an unknown format;
 *         #EK_OPEN_ERROR
 */
EK_API int32_t ek_stream_gzindex_export(ek_stream *stream, ek_stream *target, int32_t format);

/**
 * Reads an index file (any of the formats) from a stream, to its end, and
 * makes it the stream's index; the position goes back to 0. Meant for before
 * the first read; later, the index so far is replaced. On any failure the
 * stream keeps the index it had and stays usable. A .gzi is checked against
 * the gzip file's member chain, which is read for it (see the file comment).
 * @param stream an open stream
 * @param source the index file, open for reading; the caller's
 * @return #EK_OK; #EK_DATA_ERROR for a file that is not an index or is
 *         corrupt or truncated (bad magic, CRC, structure), or a .gzi that
 *         does not fit the file's BGZF members; the base's failure while
 *         reading them;
 *         #EK_SUPPORT_ERROR for a version this library does not read;
 *         #EK_EXIST_ERROR for an index made for another gzip file (size or
 *         fingerprint differ); a failing read's status; #EK_MEM_ERROR;
 *         #EK_OPEN_ERROR, #EK_PARAM_ERROR
 */
EK_API int32_t ek_stream_gzindex_import(ek_stream *stream, ek_stream *source);

/**
 * Sets the callback that ek_stream_gzindex_build(), ek_stream_gzindex_export(),
 * ek_stream_gzindex_verify() and ek_stream_gzindex_import() call as they go, each time at least
 * #EK_GZINDEX_PROGRESS_STEP more bytes are done; reads and seeks never call
 * it. A callback that returns non-zero stops the call with
 * #EK_CANCEL_ERROR: a cancelled build or export leaves the index as far as
 * it got (a later build goes on from there), a cancelled import leaves the
 * stream's index as it was. Called on the caller's thread.
 * @param stream the stream, open or not
 * @param progress the callback; null for none (the default)
 * @param context passed to the callback as it is
 * @return #EK_OK; #EK_PARAM_ERROR for a null stream
 */
EK_API int32_t ek_stream_gzindex_set_progress(ek_stream *stream, ek_gzindex_progress progress,
                                              void *context);

/**
 * Allocates a closed stream with the default spacing.
 * @param handle where the new stream is also stored, when not null
 * @return the stream, or null when memory runs out
 */
EK_API ek_stream *ek_stream_gzindex_create(ek_stream **handle);

/**
 * Frees the stream, open or not (an open one's decoder and index too); the
 * base is not touched. The handle is null afterwards.
 * @param handle the caller's handle; null or a null handle does nothing
 */
EK_API void ek_stream_gzindex_delete(ek_stream **handle);

/**
 * The operation table.
 * @return &#ek_stream_gzindex_vtbl
 */
EK_API const ek_stream_vtbl *ek_stream_gzindex_get_interface(void);

/** The operation table of the seekable gzip reader. */
extern EK_API const ek_stream_vtbl ek_stream_gzindex_vtbl;

EK_EXTERN_C_END

#endif /* EK_STREAM_GZINDEX_H */
