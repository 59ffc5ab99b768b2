// Dispatch of the stream interface: refusals, the is-open guard, and create /
// delete through a type's table.

#include "ek/ek_stream.h"

namespace {

// The refusal a guarded operation gives for a missing handle, table or slot.
template <typename Slot>
[[nodiscard]] bool has_slot(ek_stream *stream, Slot ek_stream_vtbl::*slot) {
    // One template serves every slot: the pointer-to-member picks the function pointer to test. A
    // null handle, a null table or an empty slot each give false.
    return stream != nullptr && stream->vtbl != nullptr && stream->vtbl->*slot != nullptr;
}

// The guard of read, write, tell, seek and close: the stream says it is open.
[[nodiscard]] bool reports_open(ek_stream *stream) {
    // Called only after has_slot succeeded, so stream and its table are non-null here. A table
    // without is_open counts as closed, which makes every guarded call fail.
    auto is_open = stream->vtbl->is_open;
    return is_open != nullptr && is_open(stream) == EK_OK;
}

}  // namespace

extern "C" {

int32_t ek_stream_open(ek_stream *stream, const char *path, int32_t mode) {
    // Open is not guarded by is_open, and a missing slot here gives EK_STREAM_ERROR rather than
    // EK_PARAM_ERROR.
    if (!has_slot(stream, &ek_stream_vtbl::open))
        return EK_STREAM_ERROR;
    return stream->vtbl->open(stream, path, mode);
}

int32_t ek_stream_is_open(ek_stream *stream) {
    if (!has_slot(stream, &ek_stream_vtbl::is_open))
        return EK_STREAM_ERROR;
    return stream->vtbl->is_open(stream);
}

int32_t ek_stream_read(ek_stream *stream, void *buffer, int32_t size) {
    if (!has_slot(stream, &ek_stream_vtbl::read))
        return EK_PARAM_ERROR;
    // The slot check comes first: a missing read slot gives EK_PARAM_ERROR even on a closed
    // stream, and only then does a closed one give EK_STREAM_ERROR.
    if (!reports_open(stream))
        return EK_STREAM_ERROR;
    return stream->vtbl->read(stream, buffer, size);
}

int32_t ek_stream_write(ek_stream *stream, const void *buffer, int32_t size) {
    // A zero-size write returns 0 before any check, so it succeeds even for a null handle or a
    // closed stream.
    if (size == 0)
        return 0;
    if (!has_slot(stream, &ek_stream_vtbl::write))
        return EK_PARAM_ERROR;
    if (!reports_open(stream))
        return EK_STREAM_ERROR;
    return stream->vtbl->write(stream, buffer, size);
}

int64_t ek_stream_tell(ek_stream *stream) {
    if (!has_slot(stream, &ek_stream_vtbl::tell))
        return EK_PARAM_ERROR;
    if (!reports_open(stream))
        return EK_STREAM_ERROR;
    return stream->vtbl->tell(stream);
}

int32_t ek_stream_seek(ek_stream *stream, int64_t offset, int32_t origin) {
    if (!has_slot(stream, &ek_stream_vtbl::seek))
        return EK_PARAM_ERROR;
    if (!reports_open(stream))
        return EK_STREAM_ERROR;
    // Only a negative absolute target is refused here; negative offsets from EK_SEEK_CUR or
    // EK_SEEK_END reach the type's seek unchecked.
    if (offset < 0 && origin == EK_SEEK_SET)
        return EK_SEEK_ERROR;
    return stream->vtbl->seek(stream, offset, origin);
}

int32_t ek_stream_close(ek_stream *stream) {
    if (!has_slot(stream, &ek_stream_vtbl::close))
        return EK_PARAM_ERROR;
    if (!reports_open(stream))
        return EK_STREAM_ERROR;
    return stream->vtbl->close(stream);
}

// Error and the property calls skip the is-open guard, so they also answer on a closed stream.
int32_t ek_stream_error(ek_stream *stream) {
    if (!has_slot(stream, &ek_stream_vtbl::error))
        return EK_PARAM_ERROR;
    return stream->vtbl->error(stream);
}

int32_t ek_stream_get_prop_int64(ek_stream *stream, int32_t property, int64_t *value) {
    if (!has_slot(stream, &ek_stream_vtbl::get_prop_int64))
        return EK_PARAM_ERROR;
    return stream->vtbl->get_prop_int64(stream, property, value);
}

int32_t ek_stream_set_prop_int64(ek_stream *stream, int32_t property, int64_t value) {
    if (!has_slot(stream, &ek_stream_vtbl::set_prop_int64))
        return EK_PARAM_ERROR;
    return stream->vtbl->set_prop_int64(stream, property, value);
}

int32_t ek_stream_set_base(ek_stream *stream, ek_stream *base) {
    if (stream == nullptr)
        return EK_PARAM_ERROR;
    // Any value is stored unchecked; a null base clears it.
    stream->base = base;
    return EK_OK;
}

const ek_stream_vtbl *ek_stream_get_interface(ek_stream *stream) {
    return stream != nullptr ? stream->vtbl : nullptr;
}

ek_stream *ek_stream_create(ek_stream **handle, const ek_stream_vtbl *vtbl) {
    if (handle == nullptr || vtbl == nullptr || vtbl->create == nullptr)
        return nullptr;
    return vtbl->create(handle);
}

void ek_stream_delete(ek_stream **handle) {
    if (handle == nullptr)
        return;
    // The handle is reset to null whether or not destroy ran, for example when *handle is null or
    // the table has no destroy slot.
    if (has_slot(*handle, &ek_stream_vtbl::destroy))
        (*handle)->vtbl->destroy(handle);
    *handle = nullptr;
}

}  // extern "C"
