// The ISA-L stream: gzip, zlib or raw deflate data read from the base and
// inflated by ISA-L. The wrappers' headers are parsed here, so that every
// member boundary and every header rule is this stream's own; ISA-L inflates
// the deflate data and checks the trailer that follows it (CRC-32 and length,
// or Adler-32). Nothing here allocates after create, and nothing needs the
// C++ runtime.
//
// ISA-L decodes into the output buffer inside the record, and reads hand out
// bytes from there. ISA-L ends every call by saving the last 32 KiB it made
// as its history (or by moving its own buffer along), so one call per input
// window, rather than one per read, keeps that copy small beside the bytes a
// call makes. A read at least as large as the buffer is decoded straight
// into the caller's memory.

#include <algorithm>
#include <cstring>

#include <isa-l/crc.h>

#include "ek/ek_stream_isal.h"
#include "record.h"

namespace {

constexpr int32_t kBufferSize = EK_STREAM_ISAL_BUFFER_SIZE;
constexpr uint32_t kOutputSize = EK_STREAM_ISAL_OUTPUT_SIZE;
static_assert(kOutputSize >= 2 * ISAL_DEF_HIST_SIZE,
              "the history copy must stay small beside what one call makes");

constexpr int32_t kWindowGzip = 31;
constexpr int32_t kWindowZlib = 15;
constexpr int32_t kWindowRaw = -15;

constexpr uint8_t kMagic0 = 0x1f;
constexpr uint8_t kMagic1 = 0x8b;
constexpr uint8_t kMethodDeflate = 8;
constexpr uint32_t kGzipFixedLength = 10;

// gzip header flags.
constexpr uint8_t kFlagHeaderCrc = 0x02;
constexpr uint8_t kFlagExtra = 0x04;
constexpr uint8_t kFlagName = 0x08;
constexpr uint8_t kFlagComment = 0x10;
constexpr uint8_t kFlagsReserved = 0xe0;

// zlib header: CMF holds the method in its low nibble and the window size
// less 8 in its high one; FLG's bit 5 asks for a preset dictionary.
constexpr uint8_t kZlibMethodMask = 0x0f;
constexpr uint8_t kZlibMaxInfo = 7;
constexpr uint8_t kZlibFlagDict = 0x20;
constexpr uint32_t kZlibCheck = 31;

// Where the next byte of the data belongs. The gzip header is read piece by
// piece, each piece only when its flag is set.
enum Phase : int32_t {
    kGzipFixed,      // the ten fixed bytes (magic, method, flags, time, ...)
    kGzipExtraLen,   // FEXTRA's two-byte length
    kGzipExtra,      // FEXTRA's bytes
    kGzipName,       // FNAME, up to its NUL
    kGzipComment,    // FCOMMENT, up to its NUL
    kGzipHeaderCrc,  // FHCRC's two bytes
    kZlibHeader,     // CMF and FLG
    kBody,           // the deflate data and the trailer, through ISA-L
    kTrailing,       // bytes after the last gzip member, counted only
    kEnd,            // nothing more to read
};

ek_stream_isal *as_isal(ek_stream *stream) {
    return ek::stream_record<ek_stream_isal>(stream);
}

[[nodiscard]] bool known_window(int64_t window) {
    return window == kWindowGzip || window == kWindowZlib || window == kWindowRaw;
}

// The framing is the one taken at open, never the property's current value.
[[nodiscard]] bool is_gzip(const ek_stream_isal *s) {
    return s->framing == kWindowGzip;
}

// Saves a failure; every later read returns its status.
[[nodiscard]] int32_t fail(ek_stream_isal *s, int32_t status, int32_t isal_code) {
    s->status = status;
    s->error = isal_code;
    return status;
}

[[nodiscard]] int32_t truncated(ek_stream_isal *s) {
    return fail(s, EK_BUF_ERROR, ISAL_END_INPUT);
}

[[nodiscard]] int32_t corrupt(ek_stream_isal *s, int32_t isal_code) {
    return fail(s, EK_DATA_ERROR, isal_code);
}

// Takes n bytes off the input window, counting them as compressed input and,
// while a gzip header is read up to its CRC field, into that CRC.
void consume(ek_stream_isal *s, uint32_t n) {
    inflate_state &st = s->inflate;
    if (s->phase < kGzipHeaderCrc)
        s->header_crc = crc32_gzip_refl(s->header_crc, st.next_in, n);
    st.next_in += n;
    st.avail_in -= n;
    s->total_in += n;
}

// Fills the input window from the base: the bytes read (0 at the base's end
// or at the total_in_max limit, after which the base is not asked again), or
// the base's negative status.
[[nodiscard]] int32_t refill(ek_stream_isal *s) {
    if (s->base_ended != 0)
        return 0;
    int64_t want = kBufferSize;
    if (s->total_in_max > 0 && s->total_in_max - s->taken < want)
        want = s->total_in_max > s->taken ? s->total_in_max - s->taken : 0;
    int32_t got = 0;
    if (want > 0) {
        got = ek_stream_read(s->stream.base, s->buffer, static_cast<int32_t>(want));
        if (got < 0)
            return got;
        // A base gives at most what was asked; the bound keeps one that does
        // not inside the buffer.
        if (got > want)
            got = static_cast<int32_t>(want);
    }
    if (got == 0)
        s->base_ended = 1;
    s->inflate.next_in = s->buffer;
    s->inflate.avail_in = static_cast<uint32_t>(got);
    s->taken += got;
    return got;
}

// ISA-L's state made ready for a fresh deflate body whose input starts at
// the current window, checking the trailer of the stream's wrapper.
void start_body(ek_stream_isal *s) {
    inflate_state &st = s->inflate;
    uint8_t *next_in = st.next_in;
    const uint32_t avail_in = st.avail_in;
    isal_inflate_reset(&st);
    st.next_in = next_in;
    st.avail_in = avail_in;
    st.hist_bits = 0;  // the full 32 KiB window
    if (is_gzip(s)) {
        st.crc_flag = ISAL_GZIP_NO_HDR_VER;
    } else if (s->framing == kWindowZlib) {
        st.crc_flag = ISAL_ZLIB_NO_HDR_VER;
    } else {
        st.crc_flag = ISAL_DEFLATE;
    }
    s->phase = kBody;
}

// The gzip header piece that follows `after`, by the header's flags; the
// body when none is left.
void next_header_piece(ek_stream_isal *s, Phase after) {
    struct Piece {
        Phase phase;
        uint8_t flag;
    };
    constexpr Piece kPieces[] = {{kGzipExtraLen, kFlagExtra},
                                 {kGzipName, kFlagName},
                                 {kGzipComment, kFlagComment},
                                 {kGzipHeaderCrc, kFlagHeaderCrc}};
    s->header_count = 0;
    for (const Piece &piece : kPieces) {
        if (piece.phase > after && (s->header_flags & piece.flag) != 0) {
            s->phase = piece.phase;
            return;
        }
    }
    start_body(s);
}

// After the first member, bytes that do not begin with the magic are no
// member: they and everything after them are trailing bytes.
void begin_trailing(ek_stream_isal *s) {
    s->total_in -= s->header_count;
    s->trailing_bytes += s->header_count;
    s->phase = kTrailing;
}

// Reads the ten fixed bytes, checking each as it arrives.
[[nodiscard]] int32_t gzip_fixed(ek_stream_isal *s) {
    inflate_state &st = s->inflate;
    while (st.avail_in > 0 && s->phase == kGzipFixed) {
        const uint8_t b = *st.next_in;
        consume(s, 1);
        if (s->header_count < sizeof s->header_bytes)
            s->header_bytes[s->header_count] = b;
        s->header_count++;
        switch (s->header_count) {
            case 2:
                if (s->header_bytes[0] != kMagic0 || s->header_bytes[1] != kMagic1) {
                    if (s->members == 0)
                        return corrupt(s, ISAL_INVALID_WRAPPER);
                    begin_trailing(s);
                }
                break;
            case 3:
                if (b != kMethodDeflate)
                    return corrupt(s, ISAL_UNSUPPORTED_METHOD);
                break;
            case 4:
                if ((b & kFlagsReserved) != 0)
                    return corrupt(s, ISAL_INVALID_WRAPPER);
                s->header_flags = b;
                break;
            case kGzipFixedLength:
                next_header_piece(s, kGzipFixed);
                break;
            default:
                break;
        }
    }
    return EK_OK;
}

// Reads a two-byte little-endian header field; true once it is whole.
[[nodiscard]] bool gzip_field16(ek_stream_isal *s) {
    inflate_state &st = s->inflate;
    while (st.avail_in > 0 && s->header_count < 2) {
        s->header_bytes[s->header_count++] = *st.next_in;
        consume(s, 1);
    }
    return s->header_count == 2;
}

[[nodiscard]] uint32_t field16(const ek_stream_isal *s) {
    return static_cast<uint32_t>(s->header_bytes[0]) |
           (static_cast<uint32_t>(s->header_bytes[1]) << 8);
}

// Reads the header pieces after the fixed bytes, as far as the window goes.
[[nodiscard]] int32_t gzip_header(ek_stream_isal *s) {
    inflate_state &st = s->inflate;
    const auto phase = static_cast<Phase>(s->phase);
    switch (phase) {
        case kGzipFixed:
            return gzip_fixed(s);
        case kGzipExtraLen:
            if (gzip_field16(s)) {
                s->header_length = field16(s);
                s->header_count = 0;
                s->phase = kGzipExtra;
            }
            return EK_OK;
        case kGzipExtra: {
            const uint32_t left = s->header_length - s->header_count;
            const uint32_t n = st.avail_in < left ? st.avail_in : left;
            consume(s, n);
            s->header_count += n;
            if (s->header_count == s->header_length)
                next_header_piece(s, kGzipExtra);
            return EK_OK;
        }
        case kGzipName:
        case kGzipComment: {
            const void *nul = std::memchr(st.next_in, 0, st.avail_in);
            if (nul == nullptr) {
                consume(s, st.avail_in);
                return EK_OK;
            }
            consume(s, static_cast<uint32_t>(static_cast<const uint8_t *>(nul) - st.next_in) + 1);
            next_header_piece(s, phase);
            return EK_OK;
        }
        case kGzipHeaderCrc: {
            if (!gzip_field16(s))
                return EK_OK;
            if (field16(s) != (s->header_crc & 0xffffu))
                return corrupt(s, ISAL_INCORRECT_CHECKSUM);
            start_body(s);
            return EK_OK;
        }
        default:
            return EK_OK;
    }
}

// Reads CMF and FLG with the checks zlib's format asks for.
[[nodiscard]] int32_t zlib_header(ek_stream_isal *s) {
    inflate_state &st = s->inflate;
    while (st.avail_in > 0 && s->header_count < 2) {
        s->header_bytes[s->header_count++] = *st.next_in;
        consume(s, 1);
    }
    if (s->header_count < 2)
        return EK_OK;
    const uint8_t cmf = s->header_bytes[0];
    const uint8_t flg = s->header_bytes[1];
    if (((static_cast<uint32_t>(cmf) << 8) | flg) % kZlibCheck != 0)
        return corrupt(s, ISAL_INVALID_WRAPPER);
    if ((cmf & kZlibMethodMask) != kMethodDeflate)
        return corrupt(s, ISAL_UNSUPPORTED_METHOD);
    if ((cmf >> 4) > kZlibMaxInfo)
        return corrupt(s, ISAL_INVALID_WRAPPER);
    if ((flg & kZlibFlagDict) != 0)
        return corrupt(s, ISAL_NEED_DICT);
    start_body(s);
    return EK_OK;
}

// The deflate body and its trailer are done. ISA-L may hold whole bytes
// past them in its bit buffer; they go back to the window (they were read
// from it: ISA-L checks the trailer from the window it was last given) and
// out of the count.
[[nodiscard]] int32_t end_body(ek_stream_isal *s) {
    inflate_state &st = s->inflate;
    const auto held = static_cast<uint32_t>(st.read_in_length / 8);
    s->total_in -= held;
    if (!is_gzip(s)) {
        s->phase = kEnd;
        return EK_OK;
    }
    if (held > static_cast<uint32_t>(st.next_in - s->buffer))
        return corrupt(s, ISAL_INVALID_STATE);
    st.next_in -= held;
    st.avail_in += held;
    st.read_in = 0;
    st.read_in_length = 0;
    s->members = 1;
    s->header_count = 0;
    s->header_crc = 0;
    s->phase = kGzipFixed;
    return EK_OK;
}

// Runs ISA-L once over the input window. What it made, a failing pass's
// good bytes included, is in the output window for the caller to count.
[[nodiscard]] int32_t inflate_body(ek_stream_isal *s) {
    inflate_state &st = s->inflate;
    if (st.avail_in == 0 && s->base_ended == 0) {
        const int32_t got = refill(s);
        return got < 0 ? fail(s, got, 0) : EK_OK;
    }
    const uint8_t *in_before = st.next_in;
    const uint32_t out_before = st.avail_out;
    const int result = isal_inflate(&st);
    // A failing pass's input is not counted: ISA-L may leave its input
    // window inconsistent then (more taken than it was given).
    if (result < 0 || result == ISAL_NEED_DICT)
        return corrupt(s, result);
    // Signed: ISA-L may hand back bytes it had buffered.
    const int64_t used = st.next_in - in_before;
    const uint32_t made = out_before - st.avail_out;
    s->total_in += used;
    if (st.block_state == ISAL_BLOCK_FINISH)
        return end_body(s);
    if (made == 0 && used == 0 && st.avail_out > 0) {
        // No progress with room to write: the data ends early, or (input
        // left) ISA-L cannot go on.
        if (st.avail_in == 0)
            return truncated(s);
        return corrupt(s, ISAL_INVALID_STATE);
    }
    return EK_OK;
}

// The base ended (or the limit was reached) with the window empty.
[[nodiscard]] int32_t at_base_end(ek_stream_isal *s) {
    if (s->phase == kTrailing) {
        s->phase = kEnd;
        return EK_OK;
    }
    if (s->phase == kGzipFixed && s->members != 0 && s->header_count < 2) {
        // Nothing or one byte after a member: the end, the byte trailing.
        begin_trailing(s);
        s->phase = kEnd;
        return EK_OK;
    }
    return truncated(s);
}

// Decodes into `out` (`room` bytes) until `enough` bytes are there, the data
// ends or a failure is saved; returns the bytes made. The bytes before a
// failure are made too, so they reach the caller before the failure does.
[[nodiscard]] uint32_t decode(ek_stream_isal *s, uint8_t *out, uint32_t room, uint32_t enough) {
    inflate_state &st = s->inflate;
    st.next_out = out;
    st.avail_out = room;
    while (s->status == 0 && s->phase != kEnd && room - st.avail_out < enough) {
        int32_t result = EK_OK;
        if (s->phase == kBody) {
            result = inflate_body(s);
        } else if (st.avail_in == 0) {
            const int32_t got = refill(s);
            if (got < 0) {
                result = fail(s, got, 0);
            } else if (got == 0) {
                result = at_base_end(s);
            }
        } else if (s->phase == kTrailing) {
            s->trailing_bytes += st.avail_in;
            st.avail_in = 0;
        } else if (s->phase == kZlibHeader) {
            result = zlib_header(s);
        } else {
            result = gzip_header(s);
        }
        if (result != EK_OK)
            break;
    }
    return room - st.avail_out;
}

constexpr ek_stream_vtbl kIsalVtbl = {
    ek_stream_isal_open,   ek_stream_isal_is_open,        ek_stream_isal_read,
    ek_stream_isal_write,  ek_stream_isal_tell,           ek_stream_isal_seek,
    ek_stream_isal_close,  ek_stream_isal_error,          ek_stream_isal_create,
    ek_stream_isal_delete, ek_stream_isal_get_prop_int64, ek_stream_isal_set_prop_int64,
};

}  // namespace

extern "C" {

int32_t ek_stream_isal_open(ek_stream *stream, const char * /*path*/, int32_t mode) {
    if (stream == nullptr)
        return EK_PARAM_ERROR;
    ek_stream_isal *s = as_isal(stream);
    if (s->opened != 0 || (mode & EK_OPEN_MODE_READ) == 0 || (mode & EK_OPEN_MODE_WRITE) != 0)
        return EK_OPEN_ERROR;
    if (!known_window(s->window_bits))
        return EK_OPEN_ERROR;
    s->framing = s->window_bits;
    isal_inflate_init(&s->inflate);
    s->inflate.next_in = s->buffer;
    s->inflate.avail_in = 0;
    s->total_in = 0;
    s->total_out = 0;
    s->taken = 0;
    s->trailing_bytes = 0;
    s->error = 0;
    s->status = 0;
    s->header_count = 0;
    s->header_length = 0;
    s->header_crc = 0;
    s->header_flags = 0;
    s->members = 0;
    s->base_ended = 0;
    s->output_start = 0;
    s->output_end = 0;
    s->mode = mode;
    if (is_gzip(s)) {
        s->phase = kGzipFixed;
    } else if (s->framing == kWindowZlib) {
        s->phase = kZlibHeader;
    } else {
        start_body(s);
    }
    s->opened = 1;
    return EK_OK;
}

int32_t ek_stream_isal_is_open(ek_stream *stream) {
    return stream != nullptr && as_isal(stream)->opened == 1 ? EK_OK : EK_OPEN_ERROR;
}

int32_t ek_stream_isal_read(ek_stream *stream, void *buffer, int32_t size) {
    if (stream == nullptr || size < 0 || (buffer == nullptr && size > 0))
        return EK_PARAM_ERROR;
    ek_stream_isal *s = as_isal(stream);
    if (s->opened == 0)
        return EK_OPEN_ERROR;
    auto *to = static_cast<uint8_t *>(buffer);
    auto want = static_cast<uint32_t>(size);
    uint32_t given = 0;
    while (want > 0) {
        if (s->output_start < s->output_end) {
            const uint32_t n = std::min(want, s->output_end - s->output_start);
            std::memcpy(to + given, s->output + s->output_start, n);
            s->output_start += n;
            given += n;
            want -= n;
        } else if (s->status != 0 || s->phase == kEnd) {
            break;
        } else if (want >= kOutputSize) {
            const uint32_t made = decode(s, to + given, want, want);
            given += made;
            want -= made;
        } else {
            s->output_start = 0;
            s->output_end = decode(s, s->output, kOutputSize, want);
        }
    }
    s->total_out += given;
    // A failure comes after the last byte before it has been handed out.
    if (given == 0 && s->output_start == s->output_end && s->status != 0)
        return s->status;
    return static_cast<int32_t>(given);
}

int32_t ek_stream_isal_write(ek_stream * /*stream*/, const void * /*buffer*/, int32_t /*size*/) {
    return EK_WRITE_ERROR;
}

int64_t ek_stream_isal_tell(ek_stream * /*stream*/) {
    return EK_TELL_ERROR;
}

int32_t ek_stream_isal_seek(ek_stream * /*stream*/, int64_t /*offset*/, int32_t /*origin*/) {
    return EK_SEEK_ERROR;
}

int32_t ek_stream_isal_close(ek_stream *stream) {
    if (stream == nullptr)
        return EK_PARAM_ERROR;
    ek_stream_isal *s = as_isal(stream);
    s->opened = 0;
    return s->status != 0 ? EK_CLOSE_ERROR : EK_OK;
}

int32_t ek_stream_isal_error(ek_stream *stream) {
    return stream != nullptr ? as_isal(stream)->error : EK_PARAM_ERROR;
}

int32_t ek_stream_isal_get_prop_int64(ek_stream *stream, int32_t property, int64_t *value) {
    if (stream == nullptr || value == nullptr)
        return EK_PARAM_ERROR;
    const ek_stream_isal *s = as_isal(stream);
    switch (property) {
        case EK_STREAM_PROP_TOTAL_IN:
            *value = s->total_in;
            return EK_OK;
        case EK_STREAM_PROP_TOTAL_IN_MAX:
            *value = s->total_in_max;
            return EK_OK;
        case EK_STREAM_PROP_TOTAL_OUT:
            *value = s->total_out;
            return EK_OK;
        case EK_STREAM_PROP_HEADER_SIZE:
            *value = 0;
            return EK_OK;
        case EK_STREAM_PROP_COMPRESS_WINDOW:
            *value = s->window_bits;
            return EK_OK;
        case EK_STREAM_PROP_TRAILING_BYTES:
            *value = s->trailing_bytes;
            return EK_OK;
        default:
            return EK_EXIST_ERROR;
    }
}

int32_t ek_stream_isal_set_prop_int64(ek_stream *stream, int32_t property, int64_t value) {
    if (stream == nullptr)
        return EK_PARAM_ERROR;
    ek_stream_isal *s = as_isal(stream);
    switch (property) {
        case EK_STREAM_PROP_TOTAL_IN_MAX:
            s->total_in_max = value;
            return EK_OK;
        case EK_STREAM_PROP_COMPRESS_WINDOW:
            // The framing of an open stream is fixed: a change would make the
            // next member boundary end the data early or read past its end.
            if (s->opened != 0 || !known_window(value))
                return EK_PARAM_ERROR;
            s->window_bits = static_cast<int32_t>(value);
            return EK_OK;
        default:
            return EK_EXIST_ERROR;
    }
}

ek_stream *ek_stream_isal_create(ek_stream **handle) {
    return ek::create_stream<ek_stream_isal>(handle, &kIsalVtbl, [](ek_stream_isal &s) {
        s.window_bits = kWindowGzip;
        s.framing = kWindowGzip;
        s.phase = kEnd;
    });
}

// ISA-L's state is part of the record and owns nothing else, so freeing the
// record releases everything, open or not.
void ek_stream_isal_delete(ek_stream **handle) {
    ek::delete_record<ek_stream_isal>(handle);
}

const ek_stream_vtbl *ek_stream_isal_get_interface(void) {
    return &kIsalVtbl;
}

}  // extern "C"
