// The Zstandard stream over libzstd's streaming API, built into the
// relocatable object ek_stream_zstd.o. Besides libzstd it imports only
// ek_stream_read, ek_stream_write, malloc, free and memset, so nothing here
// may pull in the C++ runtime or another C library function.

#include <zstd_errors.h>

#include "ek/ek_stream_zstd.h"
#include "holder.h"
#include "record.h"

namespace {

constexpr int32_t kWindow = EK_STREAM_ZSTD_BUFFER_USED;

// Level kept for a negative EK_STREAM_PROP_COMPRESS_LEVEL.
constexpr int32_t kLevelForNegative = 6;

// Saved in `error` when the base ends inside a frame: libzstd's own code for
// input that is shorter than the frame needs, in the same low-32-bit form as
// the codes libzstd returns.
constexpr int32_t kTruncated = -static_cast<int32_t>(ZSTD_error_srcSize_wrong);

// Saved in `error` when open cannot get a context from libzstd.
constexpr int32_t kNoContext = -static_cast<int32_t>(ZSTD_error_memory_allocation);

// `buffer_len` while writing once the base has refused compressed bytes: the
// frame has a hole, so nothing more may go out.
constexpr int32_t kBaseRefused = -1;

// `buffer_len` while reading: whether libzstd is inside a frame, as its last
// call that moved data said.
constexpr int32_t kAtFrameEdge = 0;
constexpr int32_t kInsideFrame = 1;
// Nothing read yet: a base that holds no frame at all is not a stream.
constexpr int32_t kBeforeFirstFrame = 2;

ek_stream_zstd *as_zstd(ek_stream *stream) {
    return ek::stream_record<ek_stream_zstd>(stream);
}

// The low 32 bits of a libzstd result, as kept in `error`.
int32_t low_bits(size_t result) {
    return static_cast<int32_t>(static_cast<uint32_t>(result));
}

// The byte count between two window positions, which never exceed INT32_MAX
// here (window sizes are int32_t).
int64_t advance(size_t before, size_t after) {
    return static_cast<int64_t>(after) - static_cast<int64_t>(before);
}

void reset_window(ek_stream_zstd *z) {
    z->out.dst = z->buffer;
    z->out.size = kWindow;
    z->out.pos = 0;
    z->buffer_len = 0;
}

// Hands the filled window to the base; the base must take all of it.
[[nodiscard]] bool write_window(ek_stream_zstd *z) {
    if (ek_stream_write(z->stream.base, z->buffer, z->buffer_len) != z->buffer_len) {
        z->buffer_len = kBaseRefused;
        return false;
    }
    reset_window(z);
    return true;
}

// Compresses the pending input (`in`) with the directive, sending every
// filled window to the base. With ZSTD_e_end it runs until libzstd has ended
// the frame; the last, partly filled window stays in `buffer`.
int32_t compress_pending(ek_stream_zstd *z, ZSTD_EndDirective directive) {
    for (;;) {
        if (z->out.pos == z->out.size && !write_window(z))
            return EK_WRITE_ERROR;
        const size_t before = z->out.pos;
        const size_t result = ZSTD_compressStream2(z->cstream, &z->out, &z->in, directive);
        const int64_t produced = advance(before, z->out.pos);
        z->buffer_len += static_cast<int32_t>(produced);
        z->total_out += produced;
        if (ZSTD_isError(result)) {
            z->error = low_bits(result);
            return EK_DATA_ERROR;
        }
        const bool input_left = z->in.pos < z->in.size;
        const bool flush_left = directive == ZSTD_e_end && result != 0;
        if (!input_left && !flush_left)
            return EK_OK;
    }
}

// Sets one compression parameter; false, with libzstd's code saved, when
// libzstd refuses it.
[[nodiscard]] bool set_parameter(ek_stream_zstd *z, ZSTD_CStream *c, ZSTD_cParameter parameter,
                                 int value) {
    const size_t result = ZSTD_CCtx_setParameter(c, parameter, value);
    if (!ZSTD_isError(result))
        return true;
    z->error = low_bits(result);
    return false;
}

// A compression context at the kept level, writing the content checksum; null
// when libzstd cannot make one.
ZSTD_CStream *make_cstream(ek_stream_zstd *z) {
    ek::Holder<ZSTD_CStream, ZSTD_freeCStream> c(ZSTD_createCStream());
    if (c.get() == nullptr) {
        z->error = kNoContext;
        return nullptr;
    }
    if (!set_parameter(z, c.get(), ZSTD_c_compressionLevel, z->level) ||
        !set_parameter(z, c.get(), ZSTD_c_checksumFlag, 1))
        return nullptr;
    return c.release();
}

// Shared by every zstd stream; reached through ek_stream_zstd_get_interface.
constexpr ek_stream_vtbl ek_stream_zstd_vtbl = {
    ek_stream_zstd_open,   ek_stream_zstd_is_open,        ek_stream_zstd_read,
    ek_stream_zstd_write,  ek_stream_zstd_tell,           ek_stream_zstd_seek,
    ek_stream_zstd_close,  ek_stream_zstd_error,          ek_stream_zstd_create,
    ek_stream_zstd_delete, ek_stream_zstd_get_prop_int64, ek_stream_zstd_set_prop_int64,
};

}  // namespace

extern "C" {

int32_t ek_stream_zstd_open(ek_stream *stream, const char * /*path*/, int32_t mode) {
    if (stream == nullptr)
        return EK_PARAM_ERROR;
    ek_stream_zstd *z = as_zstd(stream);
    // A second open would lose the first context.
    if (z->opened != 0)
        return EK_OPEN_ERROR;
    if ((mode & EK_OPEN_MODE_WRITE) != 0) {
        z->cstream = make_cstream(z);
        if (z->cstream == nullptr)
            return EK_OPEN_ERROR;
        reset_window(z);
    } else if ((mode & EK_OPEN_MODE_READ) != 0) {
        z->dstream = ZSTD_createDStream();
        if (z->dstream == nullptr) {
            z->error = kNoContext;
            return EK_OPEN_ERROR;
        }
        z->out = ZSTD_outBuffer{nullptr, 0, 0};
        z->buffer_len = kBeforeFirstFrame;
    } else {
        return EK_OPEN_ERROR;
    }
    z->in = ZSTD_inBuffer{nullptr, 0, 0};
    z->opened = 1;
    z->mode = mode;
    z->error = 0;
    return EK_OK;
}

int32_t ek_stream_zstd_is_open(ek_stream *stream) {
    return stream != nullptr && as_zstd(stream)->opened == 1 ? EK_OK : EK_OPEN_ERROR;
}

// Fills the caller's buffer from the base, frame after frame. A base that
// ends between frames, or the total_in_max limit, is the end of the stream;
// a base that ends inside a frame, or holds no frame at all, is EK_BUF_ERROR.
int32_t ek_stream_zstd_read(ek_stream *stream, void *buffer, int32_t size) {
    if (stream == nullptr)
        return EK_PARAM_ERROR;
    ek_stream_zstd *z = as_zstd(stream);
    if (z->opened != 1 || z->dstream == nullptr)
        return EK_OPEN_ERROR;
    if (size < 0 || (buffer == nullptr && size > 0))
        return EK_PARAM_ERROR;
    if (size == 0)
        return 0;

    // libzstd flushes all it can into a window that it leaves unfilled, so
    // only a call that filled the caller's window may have kept output back.
    bool may_hold_output = z->out.pos == z->out.size;
    z->out = ZSTD_outBuffer{buffer, static_cast<size_t>(size), 0};
    int32_t refill = kWindow;
    int32_t produced = 0;
    for (;;) {
        if (z->in.pos == z->in.size) {
            if (z->total_in_max > 0 && z->total_in_max - z->total_in < refill) {
                const int64_t left = z->total_in_max - z->total_in;
                refill = left > 0 ? static_cast<int32_t>(left) : 0;
            }
            int32_t got = ek_stream_read(z->stream.base, z->buffer, refill);
            if (got < 0)
                return got;
            // A base that claims more than it was asked for cannot overrun the buffer.
            if (got > refill)
                got = refill;
            z->in = ZSTD_inBuffer{z->buffer, static_cast<size_t>(got), 0};
        }
        const bool base_dry = z->in.size == 0;
        size_t pass_out = 0;
        if (!base_dry || may_hold_output) {
            const size_t in_before = z->in.pos;
            const size_t out_before = z->out.pos;
            const size_t result = ZSTD_decompressStream(z->dstream, &z->out, &z->in);
            if (ZSTD_isError(result)) {
                z->error = low_bits(result);
                return EK_DATA_ERROR;
            }
            const int64_t consumed = advance(in_before, z->in.pos);
            pass_out = z->out.pos - out_before;
            z->total_in += consumed;
            z->total_out += static_cast<int64_t>(pass_out);
            produced += static_cast<int32_t>(pass_out);
            if (consumed != 0 || pass_out != 0)
                z->buffer_len = result == 0 ? kAtFrameEdge : kInsideFrame;
            may_hold_output = z->out.pos == z->out.size;
        }
        if (base_dry && pass_out == 0) {
            // The limit is the caller's choice: it ends the stream even
            // inside a frame.
            const bool limited = refill == 0;
            if (z->buffer_len != kAtFrameEdge && !limited) {
                z->error = kTruncated;
                return EK_BUF_ERROR;
            }
            return produced;
        }
        if (z->out.pos == z->out.size)
            return produced;
    }
}

// Accepts all of the caller's bytes or fails; after a failure the frame is
// spoilt and every later write fails the same way.
int32_t ek_stream_zstd_write(ek_stream *stream, const void *buffer, int32_t size) {
    if (stream == nullptr)
        return EK_PARAM_ERROR;
    ek_stream_zstd *z = as_zstd(stream);
    if (z->opened != 1 || z->cstream == nullptr)
        return EK_OPEN_ERROR;
    if (size < 0 || (buffer == nullptr && size > 0))
        return EK_PARAM_ERROR;
    if (z->buffer_len == kBaseRefused)
        return EK_WRITE_ERROR;
    if (z->error != 0)
        return EK_DATA_ERROR;
    if (size == 0)
        return 0;
    z->in = ZSTD_inBuffer{buffer, static_cast<size_t>(size), 0};
    const int32_t status = compress_pending(z, ZSTD_e_continue);
    if (status != EK_OK)
        return status;
    z->total_in += size;
    return size;
}

int64_t ek_stream_zstd_tell(ek_stream * /*stream*/) {
    return EK_TELL_ERROR;
}

int32_t ek_stream_zstd_seek(ek_stream * /*stream*/, int64_t /*offset*/, int32_t /*origin*/) {
    return EK_SEEK_ERROR;
}

// Writing, ends the frame and hands the tail to the base: EK_CLOSE_ERROR when
// that fails or a write failed before. The context is freed in every case.
int32_t ek_stream_zstd_close(ek_stream *stream) {
    if (stream == nullptr)
        return EK_PARAM_ERROR;
    ek_stream_zstd *z = as_zstd(stream);
    if (z->opened != 1)
        return EK_OK;
    int32_t status = EK_OK;
    if (z->cstream != nullptr) {
        if (z->buffer_len == kBaseRefused || z->error != 0) {
            status = EK_CLOSE_ERROR;
        } else {
            z->in = ZSTD_inBuffer{nullptr, 0, 0};
            if (compress_pending(z, ZSTD_e_end) != EK_OK)
                status = EK_CLOSE_ERROR;
            else if (ek_stream_write(z->stream.base, z->buffer, z->buffer_len) != z->buffer_len)
                status = EK_CLOSE_ERROR;
        }
        ZSTD_freeCStream(z->cstream);
        z->cstream = nullptr;
    }
    if (z->dstream != nullptr) {
        ZSTD_freeDStream(z->dstream);
        z->dstream = nullptr;
    }
    z->opened = 0;
    return status;
}

int32_t ek_stream_zstd_error(ek_stream *stream) {
    return stream != nullptr ? as_zstd(stream)->error : EK_PARAM_ERROR;
}

int32_t ek_stream_zstd_get_prop_int64(ek_stream *stream, int32_t property, int64_t *value) {
    if (stream == nullptr || value == nullptr)
        return EK_PARAM_ERROR;
    const ek_stream_zstd *z = as_zstd(stream);
    switch (property) {
        case EK_STREAM_PROP_TOTAL_IN:
            *value = z->total_in;
            return EK_OK;
        case EK_STREAM_PROP_TOTAL_IN_MAX:
            *value = z->total_in_max;
            return EK_OK;
        case EK_STREAM_PROP_TOTAL_OUT:
            *value = z->total_out;
            return EK_OK;
        case EK_STREAM_PROP_TOTAL_OUT_MAX:
            *value = z->total_out_max;
            return EK_OK;
        case EK_STREAM_PROP_HEADER_SIZE:
            *value = 0;
            return EK_OK;
        default:
            return EK_EXIST_ERROR;
    }
}

// The level takes effect at the next open for writing: negative means 6, 0
// libzstd's default, anything else its low 16 bits as a signed number.
int32_t ek_stream_zstd_set_prop_int64(ek_stream *stream, int32_t property, int64_t value) {
    if (stream == nullptr)
        return EK_PARAM_ERROR;
    ek_stream_zstd *z = as_zstd(stream);
    switch (property) {
        case EK_STREAM_PROP_TOTAL_IN_MAX:
            z->total_in_max = value;
            return EK_OK;
        case EK_STREAM_PROP_COMPRESS_LEVEL:
            z->level =
                value < 0 ? kLevelForNegative : static_cast<int16_t>(static_cast<uint16_t>(value));
            return EK_OK;
        default:
            return EK_EXIST_ERROR;
    }
}

ek_stream *ek_stream_zstd_create(ek_stream **handle) {
    return ek::create_stream<ek_stream_zstd>(handle, &ek_stream_zstd_vtbl,
                                             [](ek_stream_zstd &z) { z.total_out_max = -1; });
}

// Deleting a stream that was never closed still releases libzstd's context;
// nothing is flushed to the base.
void ek_stream_zstd_delete(ek_stream **handle) {
    ek::delete_record<ek_stream_zstd>(handle, [](ek_stream_zstd &z) {
        ZSTD_freeCStream(z.cstream);
        ZSTD_freeDStream(z.dstream);
    });
}

const ek_stream_vtbl *ek_stream_zstd_get_interface(void) {
    return &ek_stream_zstd_vtbl;
}

}  // extern "C"
