/**
 * @file ek_gzindex_decoder.h
 * @brief Span decoders of the seekable gzip reader: the plug-in through which
 * a faster inflater decodes the spans between index points.
 *
 * A span is the stretch of a gzip file between two points of an index: it
 * starts at a bit in the compressed data (a deflate block boundary, or the
 * start of a member) and its uncompressed length is known from the index.
 * Decoding one needs nothing but its compressed bytes and the up to 32 KiB of
 * output before it, so spans can be decoded anywhere, on any thread, in any
 * order. The reader (ek_stream_gzindex) decodes them through a decoder table:
 * libek's own decodes with zlib (ek_gzindex_decoder_zlib()), and the ek_isal
 * library offers one built on ISA-L (ek_gzindex_decoder_isal() in
 * ek_gzindex_isal.h) that decodes about twice as fast. libek itself never
 * depends on ISA-L: a program that links ek_isal hands its table to the
 * reader with ek_stream_gzindex_set_decoder().
 *
 * A decoder produces exactly the span's number of bytes. Where a member ends
 * inside a span, its 8-byte trailer is read and handed back (the decoder
 * cannot check it: the member began before the span), the next member's
 * header is read, and decoding goes on in that member; the trailers of
 * members that begin inside the span are checked (CRC-32 and length). With
 * must_end set, the span must end exactly where its last member's deflate
 * data ends: the decoder reads on past the last byte until that end, and a
 * member that goes on is #EK_DATA_ERROR. The caller checks the whole span
 * against the CRC-32 the decoder returns, and the first member's trailer
 * against the CRC-32 of the member's bytes before the span combined with
 * member_crc. A decoder sets in_used: where the members of an index made
 * from a chain of member sizes (a BGZF file's) are confirmed to follow one
 * another, a span whose in_used is not right there fails.
 *
 * A run decoder (ek_gzindex_run_decoder, below) decodes where the output
 * length is not known: from a block boundary for as long as its input goes,
 * saying after each call whether it stands between two blocks. The reader's
 * first read of a file without an index uses one on several threads.
 *
 * Threads: a table is constant and may be shared freely. A state made by
 * create() belongs to one thread at a time; different states may decode at
 * once.
 */
#ifndef EK_GZINDEX_DECODER_H
#define EK_GZINDEX_DECODER_H

#include "ek_stream.h"

EK_EXTERN_C_BEGIN

/** Most bytes of output before a span that a decoder needs: deflate's window. */
#define EK_GZINDEX_WINDOW_SIZE 32768

/** One span to decode; every pointer is the caller's and outlives the call. */
typedef struct ek_gzindex_span {
    const uint8_t *in;     /**< compressed bytes from the byte holding the span's first bit */
    size_t in_len;         /**< bytes at in; may run past the span's end */
    uint32_t skip_bits;    /**< low bits of in[0] that precede the span's first bit, 0 to 7 */
    uint32_t at_header;    /**< 1: in begins with a gzip member header; 0: with deflate data */
    const uint8_t *window; /**< the output before the span (its last window_len bytes) */
    size_t window_len;     /**< 0 to EK_GZINDEX_WINDOW_SIZE; 0 at a member start */
    uint8_t *out;          /**< room for exactly out_len bytes */
    size_t out_len;        /**< the span's uncompressed length */
    uint32_t must_end;     /**< 1: the span's end is the end of its last member's data */
    /* Set by decode() on success, about the member the span begins in: */
    uint32_t member_ended; /**< out: 1 when its data ended in the span and its trailer was read */
    size_t member_len;     /**< out: bytes of out that belong to it (out_len when it goes on) */
    uint32_t member_crc;   /**< out: CRC-32 of those member_len bytes */
    uint32_t trailer_crc;  /**< out: when member_ended, the CRC-32 field of its trailer */
    uint32_t trailer_size; /**< out: when member_ended, the ISIZE field of its trailer */
    size_t in_used;        /**< out: bytes of in taken; with must_end, through the trailer of
                                the span's last member, which the reader checks against where
                                the next member's header lies */
    size_t tail_len;       /**< out: bytes at the end of out of a member that began inside the
                                span, after its first byte, and goes on past its end (its
                                header was read in the span); 0 when there is none. A decoder
                                that leaves it 0 leaves that member's trailer unchecked */
} ek_gzindex_span;

/** A span decoder: three functions, and a name for reports. */
typedef struct ek_gzindex_decoder {
    /** A short name of the inflater, such as "zlib" or "isal". */
    const char *name;
    /**
     * Makes the state one thread decodes with.
     * @return the state, or null when memory runs out.
     */
    void *(*create)(void);
    /**
     * Frees a state made by create().
     * @param state the state; null does nothing.
     */
    void (*destroy)(void *state);
    /**
     * Decodes one span into span->out.
     * @param state a state from create(), used by one thread at a time.
     * @param span the span; out receives exactly out_len bytes on success,
     *        and the member_* and trailer_* fields are set.
     * @param crc receives the CRC-32 of the out_len bytes on success.
     * @return EK_OK; EK_DATA_ERROR for corrupt deflate data, a bad member
     *         header or trailer, skip_bits above 7, or (with must_end) data
     *         that goes on past the span; EK_BUF_ERROR when the input ends
     *         before out_len bytes (or, with must_end, before the end of the
     *         data and its trailer); EK_MEM_ERROR when the inflater's memory
     *         cannot be had. On failure out holds nothing to rely on.
     */
    int32_t (*decode)(void *state, ek_gzindex_span *span, uint32_t *crc);
} ek_gzindex_decoder;

/**
 * libek's span decoder, built on zlib's inflate; the reader's decoder after
 * create.
 * @return a constant table, never null.
 */
EK_API const ek_gzindex_decoder *ek_gzindex_decoder_zlib(void);

/**
 * Chooses the decoder the seekable gzip reader decodes spans with, on the
 * worker threads of a parallel read. Taken at the next open.
 * @param stream a seekable gzip reader (ek_stream_gzindex).
 * @param decoder the table, which must outlive the stream's use of it; null
 *        chooses ek_gzindex_decoder_zlib().
 * @return EK_OK; EK_PARAM_ERROR for a null stream or a table with a null
 *         function.
 */
EK_API int32_t ek_stream_gzindex_set_decoder(ek_stream *stream, const ek_gzindex_decoder *decoder);

/**
 * One run of deflate blocks, decoded as its input comes: the plug-in through
 * which a faster inflater decodes where the output length is not known
 * beforehand (the first read of a file without an index, cut at block
 * boundaries; ek_stream_gzindex_set_run_decoder()).
 *
 * A run starts at a block boundary, with the window before it, and goes on
 * over as many calls as the caller likes; each call takes every byte of its
 * input, unless the output room fills or the final block ends first. After
 * each call the decoder says whether it stands between two blocks: every
 * block before the boundary decoded, and nothing of the block after it
 * output (the few bits of it already given may be held). That is how the
 * caller finds a boundary exactly: it gives the input up to the byte that
 * holds a boundary's bit, or a byte at a time, and asks. A decoder that
 * passes several boundaries in one call reports only where it stands at the
 * end. Runs hold no gzip header or trailer: they are raw deflate data.
 */
typedef struct ek_gzindex_run {
    /* Set by the caller before every call: */
    /** The next compressed bytes; at a run's start, from the byte holding its first bit. */
    const uint8_t *in;
    size_t in_len;  /**< bytes at in */
    uint8_t *out;   /**< room for the next output */
    size_t out_len; /**< bytes of room at out */
    /** In: a CRC-32 (0 to start one); out: that CRC continued over this call's output. */
    uint32_t crc;
    /* Set by the caller for the first call of a run: */
    /** 1: a new run starts at in (whatever the state did before); 0: the run goes on. */
    uint32_t start;
    /** At a start: low bits of in[0] that precede the run's first bit, 0 to 7. */
    uint32_t skip_bits;
    /** At a start: the output before the run (its last window_len bytes). */
    const uint8_t *window;
    size_t window_len; /**< at a start: 0 to EK_GZINDEX_WINDOW_SIZE */
    /* Set by decode() on success: */
    size_t in_used;      /**< bytes of in taken by this call */
    size_t produced;     /**< bytes written at out by this call */
    uint32_t between;    /**< 1: the run stands between two blocks (or after the final one) */
    uint32_t final_done; /**< 1: the final block has ended; the run is over */
    /** When between: bits from the run's first bit to where it stands. */
    uint64_t boundary;
} ek_gzindex_run;

/** A run decoder: three functions, and a name for reports. */
typedef struct ek_gzindex_run_decoder {
    /** A short name of the inflater, such as "zlib" or "isal". */
    const char *name;
    /**
     * Makes the state one thread decodes runs with.
     * @return the state, or null when memory runs out.
     */
    void *(*create)(void);
    /**
     * Frees a state made by create().
     * @param state the state; null does nothing.
     */
    void (*destroy)(void *state);
    /**
     * Decodes the next part of a run.
     * @param state a state from create(), used by one thread at a time; it
     *        carries a run from one call to the next.
     * @param run what to decode; the out fields are set on success.
     * @return EK_OK; EK_DATA_ERROR for corrupt deflate data, skip_bits above
     *         7, a window over EK_GZINDEX_WINDOW_SIZE, a call that goes on
     *         a run that failed or is over; EK_MEM_ERROR. Input that ends
     *         inside a block is not an error: the next call goes on.
     */
    int32_t (*decode)(void *state, ek_gzindex_run *run);
} ek_gzindex_run_decoder;

/**
 * libek's run decoder, built on zlib's inflate; the reader's run decoder
 * after create.
 * @return a constant table, never null.
 */
EK_API const ek_gzindex_run_decoder *ek_gzindex_run_decoder_zlib(void);

/**
 * Chooses the run decoder of the seekable gzip reader's first read on
 * several threads without an index: the read of the parts whose window is
 * known, on the workers and on the caller's thread. Taken when that read
 * starts: set it before the first read.
 * @param stream a seekable gzip reader (ek_stream_gzindex).
 * @param decoder the table, which must outlive the stream's use of it; null
 *        chooses ek_gzindex_run_decoder_zlib().
 * @return EK_OK; EK_PARAM_ERROR for a null stream or a table with a null
 *         function.
 */
EK_API int32_t ek_stream_gzindex_set_run_decoder(ek_stream *stream,
                                                 const ek_gzindex_run_decoder *decoder);

EK_EXTERN_C_END

#endif /* EK_GZINDEX_DECODER_H */
