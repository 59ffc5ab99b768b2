// The raw pass-through stream: bytes go unchanged to and from the base,
// counted, with an optional limit on reading. The base is borrowed.

#include "ek/ek_stream_raw.h"
#include "record.h"

namespace {

ek_stream_raw *as_raw(ek_stream *stream) {
    return ek::stream_record<ek_stream_raw>(stream);
}

// Negative counts are error statuses from the base, and 0 moves nothing. Bytes pass unchanged, so
// both totals rise by the same amount.
void count_passed(ek_stream_raw *raw, int32_t count) {
    if (count < 1)
        return;
    raw->total_in += count;
    raw->total_out += count;
}

}  // namespace

extern "C" {

const ek_stream_vtbl ek_stream_raw_vtbl = {
    ek_stream_raw_open,   ek_stream_raw_is_open,        ek_stream_raw_read,
    ek_stream_raw_write,  ek_stream_raw_tell,           ek_stream_raw_seek,
    ek_stream_raw_close,  ek_stream_raw_error,          ek_stream_raw_create,
    ek_stream_raw_delete, ek_stream_raw_get_prop_int64, ek_stream_raw_set_prop_int64,
};

// Path and mode are ignored; the base is opened on its own, and open only checks that a stream was
// given.
int32_t ek_stream_raw_open(ek_stream *stream, const char * /*path*/, int32_t /*mode*/) {
    return stream != nullptr ? EK_OK : EK_PARAM_ERROR;
}

int32_t ek_stream_raw_is_open(ek_stream *stream) {
    // A null stream gives EK_STREAM_ERROR here, not the EK_PARAM_ERROR the other methods return.
    return stream != nullptr ? ek_stream_is_open(stream->base) : EK_STREAM_ERROR;
}

int32_t ek_stream_raw_read(ek_stream *stream, void *buffer, int32_t size) {
    if (stream == nullptr || size < 0)
        return EK_PARAM_ERROR;
    ek_stream_raw *raw = as_raw(stream);
    // A limit of 0 or below leaves reads unbounded. With a limit of 100 and 90 bytes passed, a
    // 50-byte read asks the base for only 10.
    if (raw->total_in_max >= 1) {
        const int64_t left = raw->total_in_max - raw->total_in;
        // Writes count too, and the limit may be lowered: once it is passed
        // nothing is left to deliver.
        if (left < 0)
            return 0;
        if (left < size)
            size = static_cast<int32_t>(left);
    }
    // An error status from the base is returned unchanged and leaves the totals as they were.
    const int32_t count = ek_stream_read(stream->base, buffer, size);
    count_passed(raw, count);
    return count;
}

int32_t ek_stream_raw_write(ek_stream *stream, const void *buffer, int32_t size) {
    if (stream == nullptr || size < 0)
        return EK_PARAM_ERROR;
    const int32_t count = ek_stream_write(stream->base, buffer, size);
    count_passed(as_raw(stream), count);
    return count;
}

int64_t ek_stream_raw_tell(ek_stream *stream) {
    return stream != nullptr ? ek_stream_tell(stream->base) : EK_PARAM_ERROR;
}

int32_t ek_stream_raw_seek(ek_stream *stream, int64_t offset, int32_t origin) {
    return stream != nullptr ? ek_stream_seek(stream->base, offset, origin) : EK_PARAM_ERROR;
}

int32_t ek_stream_raw_close(ek_stream *stream) {
    // The base is borrowed, so close leaves it open for its owner to close.
    return stream != nullptr ? EK_OK : EK_PARAM_ERROR;
}

int32_t ek_stream_raw_error(ek_stream *stream) {
    return stream != nullptr ? ek_stream_error(stream->base) : EK_PARAM_ERROR;
}

int32_t ek_stream_raw_get_prop_int64(ek_stream *stream, int32_t property, int64_t *value) {
    if (stream == nullptr || value == nullptr)
        return EK_PARAM_ERROR;
    const ek_stream_raw *raw = as_raw(stream);
    // The read limit can be set but not read back: asking for EK_STREAM_PROP_TOTAL_IN_MAX gives
    // EK_EXIST_ERROR.
    switch (property) {
        case EK_STREAM_PROP_TOTAL_IN:
            *value = raw->total_in;
            return EK_OK;
        case EK_STREAM_PROP_TOTAL_OUT:
            *value = raw->total_out;
            return EK_OK;
        default:
            return EK_EXIST_ERROR;
    }
}

int32_t ek_stream_raw_set_prop_int64(ek_stream *stream, int32_t property, int64_t value) {
    if (stream == nullptr)
        return EK_PARAM_ERROR;
    // The totals cannot be set, so over the record's life they only grow.
    if (property != EK_STREAM_PROP_TOTAL_IN_MAX)
        return EK_EXIST_ERROR;
    as_raw(stream)->total_in_max = value;
    return EK_OK;
}

ek_stream *ek_stream_raw_create(ek_stream **handle) {
    return ek::create_stream<ek_stream_raw>(handle, &ek_stream_raw_vtbl);
}

void ek_stream_raw_delete(ek_stream **handle) {
    ek::delete_record<ek_stream_raw>(handle);
}

}  // extern "C"
