/**
 * @file ek_gzfile.h
 * @brief gzip files by path: open, read or write, seek, close, with the
 *        index beside the file used and written for you.
 *
 * A small layer over the library's streams for the common cases: a file
 * stream (ek_stream_os.h) under the seekable gzip reader
 * (ek_stream_gzindex.h) for reading, or under the parallel gzip writer
 * (ek_stream_pgz.h) for writing. It decodes and encodes nothing itself.
 *
 * Random reads with a saved index:
 * @code
 * ek_gzfile *f = NULL;
 * int32_t n = ek_gzfile_open("big.gz", "r", NULL, &f); // big.gz.ekidx when it fits
 * if (n == EK_OK)
 *     n = ek_gzfile_seek(f, 3000000000, EK_SEEK_SET);
 * if (n == EK_OK)
 *     n = ek_gzfile_read(f, buffer, sizeof buffer);
 * if (n < 0)
 *     fprintf(stderr, "%s\n", ek_gzfile_error(f, NULL));
 * ek_gzfile_close(f);
 * @endcode
 *
 * @par Modes
 * The mode string is "r" (read), "w" (write at level 6) or "w0" to "w9"
 * (write at that level; 0 stores). Anything else is #EK_PARAM_ERROR.
 * Threads, the index, the span decoder and a progress callback are
 * options (#ek_gzfile_options); null options mean the defaults.
 *
 * @par Reading
 * Any gzip file, every member, as one stream of bytes; uncompressed offsets
 * for seek and tell. The file must be one that can seek (a regular file,
 * not a pipe). Bytes after the last member that do not begin a member
 * end the data. A damaged file never reads to a successful end: the read
 * that meets the damage returns the bytes before it, and the next read
 * #EK_DATA_ERROR (corrupt
 * data, a CRC-32 or length mismatch) or #EK_BUF_ERROR (the file ends inside
 * a member); every read after that returns the same status until a seek
 * succeeds. With the index beside the file loaded, the file has the size
 * the index was made for, so data that needs more bytes than a span of the
 * index holds is damaged: #EK_DATA_ERROR too. Without an index, bytes
 * handed out before a member's trailer are checked only by that trailer:
 * damage there may first show as wrong bytes and then #EK_DATA_ERROR at the
 * member's end; with the library's index every span is checked before any
 * of its bytes is handed out.
 *
 * @par The index beside the file
 * The index of PATH lives in PATH.ekidx (#EK_GZFILE_INDEX_SUFFIX), in the
 * seekable reader's own format. Reading (with the option index set, the
 * default), open loads it when it exists and fits the file; an index that
 * does not fit (it belongs to another file or an older version of this one,
 * it is damaged, or of a version this library does not read) is ignored and
 * the file is read as if there were none: ek_gzfile_index_note() says why.
 * Without a fitting index, the reader builds its index as it goes; a seek
 * far ahead, or to the end, decodes up to there once. Reading on several
 * threads starts once the index is complete (loaded, or after a read or seek
 * to the end), and from the first read for a BGZF file (bgzip's, samtools')
 * or another file of several members, found without decoding (see
 * ek_stream_gzindex.h). Writing with the option index set, close writes
 * the index of the new file to PATH.ekidx. A file written without it keeps
 * any older PATH.ekidx, which readers then ignore (it belongs to another
 * file). Writing BGZF (the framing option #EK_PGZ_BGZF), close also writes
 * bgzip's index PATH.gzi (#EK_GZFILE_GZI_SUFFIX), as `bgzip -i` does, with
 * or without the index option: bgzip -b, samtools and htslib read any
 * range through it.
 *
 * @par Writing
 * Writing goes to a new file beside PATH, with a random name
 * ("PATH.XXXXXXXX", permissions 0666 less the umask), which close syncs to
 * disk and renames to PATH only when everything (the indexes too) was
 * written: a failed write or close leaves no file under PATH, PATH.ekidx
 * or PATH.gzi other than what was there before, and removes the temporary
 * ones. The file is made by the parallel writer (any gzip reader reads it):
 * one gzip member with libek's zlib table, the default; the options choose
 * a faster block compressor and the framing (independent members, BGZF).
 * Its bytes depend only on the data, the level, the compressor and the
 * framing, never on the thread count. Writing at ekgz's speed takes one
 * more line in a program that links ek_isal:
 * @code
 * ek_gzfile_options o;
 * ek_gzfile_options_init(&o);
 * o.compressor = ek_pgz_compressor_isal();  // ek_pgz_isal.h, levels 0 to 3
 * ek_gzfile_open("out.gz", "w2", &o, &f);
 * @endcode An existing PATH is replaced whole: its permissions
 * and owner are not carried over, and a symbolic link there is replaced,
 * not followed. A process that dies before close leaves its temporary file
 * behind.
 *
 * @par Errors
 * Every function returns a status (ek_base.h). ek_gzfile_error() gives a
 * sentence for the last failure: the operation, the path, the status in
 * words, and the uncompressed offset and compressed bytes read when it
 * failed. The sentence is kept in the handle (no allocation on the failure
 * path) and stays until the next failure.
 *
 * @par Memory
 * The handle holds its streams and paths, allocated by open and freed by
 * close; the streams' own memory is described in their headers.
 *
 * @par Threads
 * One handle is used by one thread at a time (it must not be shared without
 * the caller's own locking); different handles may be used by different
 * threads at once. Worker threads, when asked for, are internal: open starts
 * them and close stops and joins them.
 */
#ifndef EK_GZFILE_H
#define EK_GZFILE_H

#include "ek_gzindex_decoder.h"
#include "ek_pgz_compressor.h"
#include "ek_stream.h"

EK_EXTERN_C_BEGIN

/** What is appended to a gzip file's path to name its index: "PATH.ekidx". */
#define EK_GZFILE_INDEX_SUFFIX ".ekidx"
/** What is appended to a BGZF file's path to name bgzip's index: "PATH.gzi". */
#define EK_GZFILE_GZI_SUFFIX ".gzi"

/** The least compressed bytes between two calls of a progress callback (4 MiB). */
#define EK_GZFILE_PROGRESS_STEP (4 * 1024 * 1024)

/** An open gzip file; opaque. */
typedef struct ek_gzfile ek_gzfile;

/**
 * How a file is opened beyond its mode. Fill it with
 * ek_gzfile_options_init() and change the fields wanted.
 */
typedef struct ek_gzfile_options {
    /**
     * Threads: reading, 1 to 256 decoding threads once the index is complete,
     * or from the start for a BGZF file or another file of several members
     * (see ek_stream_gzindex.h); writing, 1 to the writer's limit
     * (ek_stream_pgz.h). 0 (the default) means one for reading and one per
     * online CPU for writing.
     */
    int32_t threads;
    /**
     * Reading: 1 loads PATH.ekidx when it fits the file, 0 ignores it.
     * Writing: 1 writes PATH.ekidx at close, 0 writes none. -1 (the
     * default) is 1 for reading and 0 for writing.
     */
    int32_t index;
    /**
     * Reading: the span decoder of a parallel read; null (the default) is
     * zlib's. A program that links ek_isal passes
     * ek_gzindex_decoder_isal() (ek_gzindex_isal.h) for ISA-L's, the
     * fastest; libek itself has only zlib. Not used for writing.
     */
    const ek_gzindex_decoder *decoder;
    /**
     * Called at the start of a read or write (never in between) once
     * #EK_GZFILE_PROGRESS_STEP compressed bytes or more were done since the
     * last call, with @p done the compressed bytes done (reading: how far
     * the file has been read; writing: bytes written to it) and @p total
     * the file's size (reading) or -1 (writing). A non-zero return cancels:
     * that call and every later read, write and seek return
     * #EK_CANCEL_ERROR, and a file being written is not made. Null (the
     * default): no calls.
     */
    int32_t (*progress)(void *context, int64_t done, int64_t total);
    /** Passed to progress as it is; null by default. */
    void *progress_context;
    /**
     * Writing: the block compressor table (ek_pgz_compressor.h); null (the
     * default) is libek's zlib table. A program that links ek_isal or
     * ek_libdeflate passes ek_pgz_compressor_isal() (ek_pgz_isal.h) or
     * ek_pgz_compressor_libdeflate() (ek_pgz_libdeflate.h), several times
     * faster; the mode's level must be one of the table's (ISA-L's are 0
     * to 3), else open gives #EK_PARAM_ERROR. Not used for reading.
     */
    const ek_pgz_compressor *compressor;
    /**
     * Writing: how the blocks are framed (#EK_STREAM_PROP_MEMBERS of
     * ek_stream_pgz.h): #EK_PGZ_ONE_MEMBER, #EK_PGZ_INDEPENDENT (members of
     * the writer's block size, which any reader of several threads reads
     * without an index) or #EK_PGZ_BGZF (bgzip's members, with PATH.gzi
     * written beside them). -1 (the
     * default) is one member where the compressor can go on from the block
     * before (zlib's and ISA-L's can), else independent members. With the
     * index option the index written is the library's own in every framing.
     */
    int32_t framing;
} ek_gzfile_options;

/**
 * Fills options with the defaults: threads 0, index -1 (1 for reading, 0
 * for writing), decoder, progress and its context null, compressor null,
 * framing -1.
 * @param options the caller's struct; null does nothing
 */
EK_API void ek_gzfile_options_init(ek_gzfile_options *options);

/**
 * Opens a gzip file for reading or makes a new one for writing.
 *
 * Reading opens PATH and the seekable reader over it, and loads
 * PATH.ekidx when asked and it fits (see the file comment); a missing or
 * unfitting index is no failure. Writing creates the temporary file beside
 * PATH (and, with the index option, one for the index) and starts the
 * writer.
 *
 * @param path the gzip file's path
 * @param mode "r", "w" or "w0" to "w9" (see the file comment)
 * @param options null for the defaults, else read at open only
 * @param out receives the handle, also when opening fails (then only
 *        ek_gzfile_error(), ek_gzfile_index_note() and ek_gzfile_close()
 *        may be used on it); null only when memory for it runs out
 * @return #EK_OK; #EK_PARAM_ERROR for a null path or out, an unknown mode or
 *         an option out of range; #EK_OPEN_ERROR when the file cannot be
 *         opened or created; #EK_MEM_ERROR when memory or a thread cannot
 *         be had
 */
EK_API int32_t ek_gzfile_open(const char *path, const char *mode, const ek_gzfile_options *options,
                              ek_gzfile **out);

/**
 * Reads uncompressed bytes from the current offset.
 * @param file a file open for reading
 * @param buffer where the bytes go
 * @param size bytes wanted, 0 to 2 GiB - 1; the buffer is filled unless the
 *        data ends or a failure is met first
 * @return bytes read, 0 at the end; #EK_DATA_ERROR, #EK_BUF_ERROR (see the
 *         file comment), #EK_READ_ERROR, #EK_MEM_ERROR; #EK_CANCEL_ERROR
 *         once the progress callback cancelled; #EK_OPEN_ERROR for a
 *         file not open for reading; #EK_PARAM_ERROR
 */
EK_API int32_t ek_gzfile_read(ek_gzfile *file, void *buffer, int32_t size);

/**
 * Compresses bytes into the file.
 * @param file a file open for writing
 * @param buffer the bytes
 * @param size bytes to write, 0 to 2 GiB - 1
 * @return @p size; #EK_WRITE_ERROR or #EK_DATA_ERROR when writing failed,
 *         #EK_CANCEL_ERROR when the progress callback cancelled (the file
 *         is then spoiled: close fails and leaves no file);
 *         #EK_OPEN_ERROR for a file not open for writing; #EK_PARAM_ERROR
 */
EK_API int32_t ek_gzfile_write(ek_gzfile *file, const void *buffer, int32_t size);

/**
 * Moves to an uncompressed offset; reading only.
 * @param file a file open for reading
 * @param offset bytes from the origin
 * @param origin #EK_SEEK_SET, #EK_SEEK_CUR or #EK_SEEK_END (which decodes
 *        to the end once, unless the index is complete)
 * @return #EK_OK; #EK_SEEK_ERROR for an offset before 0 or past the end, or
 *         an unknown origin; a status met decoding on the way
 *         (#EK_DATA_ERROR, ...); #EK_CANCEL_ERROR once the progress
 *         callback cancelled; #EK_OPEN_ERROR for a file not open for
 *         reading; #EK_PARAM_ERROR. On failure the offset is unchanged.
 */
EK_API int32_t ek_gzfile_seek(ek_gzfile *file, int64_t offset, int32_t origin);

/**
 * The current uncompressed offset.
 * @param file an open file
 * @return reading, the offset of the next byte a read gives; writing, the
 *         bytes written so far; #EK_OPEN_ERROR for a file not open,
 *         #EK_PARAM_ERROR for null
 */
EK_API int64_t ek_gzfile_tell(ek_gzfile *file);

/**
 * Closes the file and frees the handle and everything it holds, open or
 * not. Closing a file open for writing compresses what is left, writes the
 * trailer and the index (when asked), syncs and renames them to their
 * names; on any failure it removes the temporary files instead.
 * @param file the handle; null does nothing
 * @return #EK_OK. Reading: always #EK_OK once open succeeded (the reads
 *         reported their failures). Writing: the status of the first
 *         failure since open (a write, the writer's close, the sync, the
 *         rename), in which case no file was made; except when the index's
 *         rename fails after the gzip file's: then the new file is in place
 *         without its index (an older PATH.ekidx no longer fits it) and
 *         close gives #EK_WRITE_ERROR. A handle whose open failed: that
 *         status.
 */
EK_API int32_t ek_gzfile_close(ek_gzfile *file);

/**
 * Reading: saves the file's index to PATH.ekidx (#EK_GZFILE_INDEX_SUFFIX),
 * so that later opens load it; the index is completed first (the file is
 * read to its end once, if it was not) and carries every span's CRC-32. The
 * index file is written beside the path under a temporary name, synced and
 * renamed, replacing an older one. The position is unchanged.
 * @code
 * ek_gzfile_open("big.gz", "r", NULL, &f);   // no index yet: built as it reads
 * ... read ...
 * ek_gzfile_save_index(f);                   // the next open seeks at once
 * @endcode
 * @param file a handle open for reading
 * @return #EK_OK; #EK_PARAM_ERROR for null or a handle open for writing;
 *         a status of completing the index (the file's damage, as a read
 *         would report it) or of writing it (#EK_OPEN_ERROR,
 *         #EK_WRITE_ERROR), with a sentence in ek_gzfile_error()
 */
EK_API int32_t ek_gzfile_save_index(ek_gzfile *file);

/**
 * Frees the handle and everything it holds without making anything: a file
 * open for writing is given up, its temporary files removed, and PATH and
 * PATH.ekidx stay as they were before open (for reading it is the same as
 * ek_gzfile_close()). For a writer whose data is known to be incomplete: a
 * failure halfway, an exception unwinding past it.
 * @param file the handle; null does nothing
 */
EK_API void ek_gzfile_abandon(ek_gzfile *file);

/**
 * A sentence about the last failure, such as "read of big.gz failed:
 * invalid or corrupt data, at uncompressed offset 1048576, compressed bytes
 * read up to 524288 of 1000000".
 * @param file the handle; null gives a sentence saying so
 * @param status receives the last failure's status (#EK_OK when none, and
 *        the sentence is then empty); may be null
 * @return the sentence, kept in the handle until its next failure or close;
 *         never null
 */
EK_API const char *ek_gzfile_error(ek_gzfile *file, int32_t *status);

/**
 * What became of the index beside the file, such as "index big.gz.ekidx
 * used" or "index big.gz.ekidx ignored: it belongs to another file".
 * @param file the handle; null gives a sentence saying so
 * @param status receives, reading, #EK_OK when the index was loaded, the
 *        status that made it be ignored (#EK_EXIST_ERROR: another file;
 *        #EK_DATA_ERROR: damaged or no index; #EK_SUPPORT_ERROR: a version
 *        not read), #EK_OPEN_ERROR when there is none or it was not asked
 *        for; writing, #EK_OK when one will be written at close, else
 *        #EK_OPEN_ERROR; may be null
 * @return the sentence, kept in the handle until close; never null
 */
EK_API const char *ek_gzfile_index_note(ek_gzfile *file, int32_t *status);

EK_EXTERN_C_END

#endif /* EK_GZFILE_H */
