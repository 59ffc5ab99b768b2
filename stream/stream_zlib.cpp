// The deflate stream: zlib's deflate or inflate between the caller and a base
// stream that holds the compressed bytes. The compressed side goes through
// the work buffer inside the record; nothing here allocates after create.

#include <algorithm>

#include "ek/ek_stream_zlib.h"
#include "record.h"

namespace {

constexpr uInt kBufferUsed = EK_STREAM_ZLIB_BUFFER_USED;
constexpr int kMemLevel = 8;
// `buffer_len` once the base has refused compressed bytes while writing.
constexpr int32_t kBaseRefused = -1;

ek_stream_zlib *as_zlib(ek_stream *stream) {
    return ek::stream_record<ek_stream_zlib>(stream);
}

// Write wins when an open gave both directions.
[[nodiscard]] bool writing(const ek_stream_zlib *z) {
    return (z->mode & EK_OPEN_MODE_WRITE) != 0;
}
[[nodiscard]] bool reading(const ek_stream_zlib *z) {
    return !writing(z) && (z->mode & EK_OPEN_MODE_READ) != 0;
}

// Read passes zlib's negative results through as statuses: those that have a
// name in the library are the same numbers; the stream-state error, which has
// none, is -2, a number no status uses.
static_assert(Z_DATA_ERROR == EK_DATA_ERROR && Z_MEM_ERROR == EK_MEM_ERROR &&
                  Z_BUF_ERROR == EK_BUF_ERROR,
              "zlib's data, memory and buffer errors are the library's");
static_assert(Z_STREAM_ERROR == -2, "zlib's stream-state error reaches callers as -2");

// A saved zlib result as a read's status. Z_NEED_DICT is positive and must
// not pass for a byte count.
[[nodiscard]] int32_t read_status(int32_t zlib_result) {
    return zlib_result < 0 ? zlib_result : EK_DATA_ERROR;
}

// Hands the compressed bytes collected in the work buffer to the base and
// makes the whole buffer the output window again.
[[nodiscard]] bool flush_buffer(ek_stream_zlib *z) {
    if (z->buffer_len == kBaseRefused)
        return false;
    if (ek_stream_write(z->stream.base, z->buffer, z->buffer_len) != z->buffer_len) {
        // The base may have taken part of the piece: the deflate data now has
        // a hole, so nothing more may go out and close must fail.
        z->buffer_len = kBaseRefused;
        return false;
    }
    z->zstream.next_out = z->buffer;
    z->zstream.avail_out = kBufferUsed;
    z->buffer_len = 0;
    return true;
}

// Deflates the pending input with the given flush mode. The base receives
// only full buffers from here; what is left is the tail that close writes.
[[nodiscard]] int32_t deflate_pending(ek_stream_zlib *z, int flush) {
    z_stream &zs = z->zstream;
    for (;;) {
        if (zs.avail_out == 0 && !flush_buffer(z))
            return EK_WRITE_ERROR;
        const uLong before = zs.total_out;
        const int result = deflate(&zs, flush);
        const auto made = static_cast<int32_t>(zs.total_out - before);
        z->buffer_len += made;
        z->total_out += made;
        if (result == Z_STREAM_END)
            return EK_OK;
        if (result != Z_OK) {
            z->error = result;
            return EK_DATA_ERROR;
        }
        if (flush != Z_FINISH && zs.avail_in == 0)
            return EK_OK;
    }
}

// Frees zlib's state of an open stream without finishing anything.
void end_zlib(ek_stream_zlib *z) {
    if (writing(z)) {
        deflateEnd(&z->zstream);
    } else if (reading(z)) {
        inflateEnd(&z->zstream);
    }
}

}  // namespace

extern "C" {

const ek_stream_vtbl ek_stream_zlib_vtbl = {
    ek_stream_zlib_open,   ek_stream_zlib_is_open,        ek_stream_zlib_read,
    ek_stream_zlib_write,  ek_stream_zlib_tell,           ek_stream_zlib_seek,
    ek_stream_zlib_close,  ek_stream_zlib_error,          ek_stream_zlib_create,
    ek_stream_zlib_delete, ek_stream_zlib_get_prop_int64, ek_stream_zlib_set_prop_int64,
};

int32_t ek_stream_zlib_open(ek_stream *stream, const char * /*path*/, int32_t mode) {
    if (stream == nullptr)
        return EK_PARAM_ERROR;
    ek_stream_zlib *z = as_zlib(stream);
    if (z->opened != 0)
        return EK_OPEN_ERROR;  // its zlib state would be lost
    z_stream &zs = z->zstream;
    zs.total_in = 0;
    zs.total_out = 0;
    zs.zalloc = nullptr;
    zs.zfree = nullptr;
    zs.opaque = nullptr;
    zs.data_type = 0;
    z->total_in = 0;
    z->total_out = 0;
    if ((mode & EK_OPEN_MODE_WRITE) != 0) {
        // Input or a tail left from an earlier cycle must not leak into this one.
        zs.next_in = nullptr;
        zs.avail_in = 0;
        zs.next_out = z->buffer;
        zs.avail_out = kBufferUsed;
        z->buffer_len = 0;
        const auto level = static_cast<int8_t>(static_cast<uint8_t>(z->level));
        z->error =
            deflateInit2(&zs, level, Z_DEFLATED, z->window_bits, kMemLevel, Z_DEFAULT_STRATEGY);
    } else if ((mode & EK_OPEN_MODE_READ) != 0) {
        zs.next_in = z->buffer;
        zs.avail_in = 0;
        z->error = inflateInit2(&zs, z->window_bits);
    }
    if (z->error != 0)
        return EK_OPEN_ERROR;
    z->opened = 1;
    z->mode = mode;
    return EK_OK;
}

int32_t ek_stream_zlib_is_open(ek_stream *stream) {
    return stream != nullptr && as_zlib(stream)->opened == 1 ? EK_OK : EK_OPEN_ERROR;
}

int32_t ek_stream_zlib_read(ek_stream *stream, void *buffer, int32_t size) {
    if (stream == nullptr || size < 0 || (buffer == nullptr && size > 0))
        return EK_PARAM_ERROR;
    ek_stream_zlib *z = as_zlib(stream);
    if (z->opened == 0)
        return EK_OPEN_ERROR;
    if (!reading(z)) {
        // No inflate state to run: zlib's answer for a stream it does not know.
        z->error = Z_STREAM_ERROR;
        return Z_STREAM_ERROR;
    }
    // Inflating into an empty window would take input without giving any
    // output, and a 0 would read as the end of the data.
    if (size == 0)
        return z->error != 0 ? read_status(z->error) : 0;

    z_stream &zs = z->zstream;
    zs.next_out = static_cast<Bytef *>(buffer);
    zs.avail_out = static_cast<uInt>(size);
    int64_t refill = kBufferUsed;
    int32_t produced = 0;
    for (;;) {
        if (zs.avail_in == 0) {
            if (z->total_in_max > 0 && z->total_in_max - z->total_in < refill) {
                refill = std::max<int64_t>(z->total_in_max - z->total_in, 0);
            }
            const int32_t got =
                ek_stream_read(z->stream.base, z->buffer, static_cast<int32_t>(refill));
            if (got < 0)
                return got;
            zs.next_in = z->buffer;
            // A base gives at most what was asked; the bound keeps one that
            // does not inside the buffer.
            zs.avail_in = static_cast<uInt>(std::min<int64_t>(got, refill));
        }
        const uInt in_before = zs.avail_in;
        const uLong out_before = zs.total_out;
        const int result = inflate(&zs, Z_SYNC_FLUSH);
        if (result >= 0 && zs.msg != nullptr) {
            z->error = Z_DATA_ERROR;
            return EK_DATA_ERROR;
        }
        z->total_in += in_before - zs.avail_in;
        const auto made = static_cast<int32_t>(zs.total_out - out_before);
        z->total_out += made;
        produced += made;
        if (result == Z_OK) {
            if (zs.avail_out == 0)
                break;
            continue;
        }
        if (result == Z_STREAM_END)
            break;
        z->error = result;
        return read_status(result);
    }
    return z->error != 0 ? read_status(z->error) : produced;
}

int32_t ek_stream_zlib_write(ek_stream *stream, const void *buffer, int32_t size) {
    if (stream == nullptr || size < 0 || (buffer == nullptr && size > 0))
        return EK_PARAM_ERROR;
    ek_stream_zlib *z = as_zlib(stream);
    if (z->opened == 0)
        return EK_OPEN_ERROR;
    if (!writing(z)) {
        z->error = Z_STREAM_ERROR;
        return EK_DATA_ERROR;
    }
    // Nothing to deflate; zlib would only report that it made no progress.
    if (size == 0)
        return 0;
    z_stream &zs = z->zstream;
    // zlib only reads through next_in.
    zs.next_in = const_cast<Bytef *>(static_cast<const Bytef *>(buffer));
    zs.avail_in = static_cast<uInt>(size);
    const int32_t result = deflate_pending(z, Z_NO_FLUSH);
    if (result != EK_OK) {
        // The caller's bytes are not ours past this call: close must not
        // deflate what is left of them.
        zs.next_in = nullptr;
        zs.avail_in = 0;
        return result;
    }
    z->total_in += size;
    return size;
}

int64_t ek_stream_zlib_tell(ek_stream * /*stream*/) {
    return EK_TELL_ERROR;
}

int32_t ek_stream_zlib_seek(ek_stream * /*stream*/, int64_t /*offset*/, int32_t /*origin*/) {
    return EK_SEEK_ERROR;
}

int32_t ek_stream_zlib_close(ek_stream *stream) {
    if (stream == nullptr)
        return EK_PARAM_ERROR;
    ek_stream_zlib *z = as_zlib(stream);
    bool clean = true;
    if (z->opened != 0) {
        if (writing(z)) {
            const bool finished = deflate_pending(z, Z_FINISH) == EK_OK;
            const bool tail_written = finished && ek_stream_write(z->stream.base, z->buffer,
                                                                  z->buffer_len) == z->buffer_len;
            clean = finished && tail_written;
        }
        end_zlib(z);
        z->opened = 0;
    }
    return clean && z->error == 0 ? EK_OK : EK_CLOSE_ERROR;
}

int32_t ek_stream_zlib_error(ek_stream *stream) {
    return stream != nullptr ? as_zlib(stream)->error : EK_PARAM_ERROR;
}

int32_t ek_stream_zlib_get_prop_int64(ek_stream *stream, int32_t property, int64_t *value) {
    if (stream == nullptr || value == nullptr)
        return EK_PARAM_ERROR;
    const ek_stream_zlib *z = as_zlib(stream);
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
        case EK_STREAM_PROP_HEADER_SIZE:
            *value = 0;
            return EK_OK;
        case EK_STREAM_PROP_COMPRESS_WINDOW:
            *value = z->window_bits;
            return EK_OK;
        default:
            return EK_EXIST_ERROR;
    }
}

int32_t ek_stream_zlib_set_prop_int64(ek_stream *stream, int32_t property, int64_t value) {
    if (stream == nullptr)
        return EK_PARAM_ERROR;
    ek_stream_zlib *z = as_zlib(stream);
    switch (property) {
        case EK_STREAM_PROP_TOTAL_IN_MAX:
            z->total_in_max = value;
            return EK_OK;
        case EK_STREAM_PROP_COMPRESS_LEVEL:
            z->level = static_cast<int16_t>(static_cast<uint16_t>(value));
            return EK_OK;
        case EK_STREAM_PROP_COMPRESS_WINDOW:
            z->window_bits = static_cast<int32_t>(static_cast<uint32_t>(value));
            return EK_OK;
        default:
            return EK_EXIST_ERROR;
    }
}

ek_stream *ek_stream_zlib_create(ek_stream **handle) {
    return ek::create_stream<ek_stream_zlib>(handle, &ek_stream_zlib_vtbl, [](ek_stream_zlib &z) {
        z.level = Z_DEFAULT_COMPRESSION;
        z.window_bits = -MAX_WBITS;
    });
}

// Frees the record without closing it; zlib's state of a stream left open is
// released too, so that nothing leaks, but no tail is written.
void ek_stream_zlib_delete(ek_stream **handle) {
    ek::delete_record<ek_stream_zlib>(handle, [](ek_stream_zlib &z) {
        if (z.opened != 0)
            end_zlib(&z);
    });
}

const ek_stream_vtbl *ek_stream_zlib_get_interface(void) {
    return &ek_stream_zlib_vtbl;
}

}  // extern "C"
