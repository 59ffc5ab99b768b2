// Creation and deletion of the library's records: the stream types' and the
// crypto objects' create and delete functions all go through here, so that
// each states only the start values and the resources that are its own.
//
// The C library's allocator and memset are the only functions called, which
// the zstd module may import; like every header of this folder it defines
// nothing with external linkage.
#ifndef EK_COMMON_RECORD_H
#define EK_COMMON_RECORD_H

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "ek/ek_stream.h"

namespace ek {
namespace {

// A stream record begins with the ek_stream header, so the generic handle
// and the record share one address.
template <typename Record>
[[nodiscard]] Record *stream_record(ek_stream *stream) {
    static_assert(offsetof(Record, stream) == 0, "the header must come first");
    return reinterpret_cast<Record *>(stream);
}

// What a caller's handle holds for a record: the record itself, or its
// header for a stream.
template <typename Handle, typename Record>
[[nodiscard]] Handle *handle_of(Record *record) {
    if constexpr (std::is_same_v<Handle, Record>) {
        return record;
    } else {
        static_assert(std::is_same_v<Handle, ek_stream>, "a record or a stream header");
        return &record->stream;
    }
}

template <typename Record, typename Handle>
[[nodiscard]] Record *record_of(Handle *handle) {
    if constexpr (std::is_same_v<Handle, Record>) {
        return handle;
    } else {
        return stream_record<Record>(handle);
    }
}

// The create sequence: allocates a Record with the C library's allocator,
// zero-fills it, lets setup give the fields whose start value is not zero,
// stores it through handle when handle is not null and returns it. When
// memory runs out, null is stored and returned.
template <typename Record, typename Handle, typename Setup>
Handle *create_record(Handle **handle, Setup &&setup) {
    Handle *created = nullptr;
    void *memory = std::malloc(sizeof(Record));
    if (memory != nullptr) {
        std::memset(memory, 0, sizeof(Record));
        auto *record = static_cast<Record *>(memory);
        setup(*record);
        created = handle_of<Handle>(record);
    }
    if (handle != nullptr)
        *handle = created;
    return created;
}

template <typename Record>
Record *create_record(Record **handle) {
    return create_record<Record>(handle, [](Record &) {});
}

// create_record for a stream type: the table is set as well.
template <typename Record, typename Setup>
ek_stream *create_stream(ek_stream **handle, const ek_stream_vtbl *vtbl, Setup &&setup) {
    return create_record<Record>(handle, [&](Record &record) {
        record.stream.vtbl = vtbl;
        setup(record);
    });
}

template <typename Record>
ek_stream *create_stream(ek_stream **handle, const ek_stream_vtbl *vtbl) {
    return create_stream<Record>(handle, vtbl, [](Record &) {});
}

// The delete sequence: when handle holds a record, release gives back what
// the record owns and the record is freed; the handle is null afterwards in
// every case. A null handle is ignored.
template <typename Record, typename Handle, typename Release>
void delete_record(Handle **handle, Release &&release) {
    if (handle == nullptr)
        return;
    if (*handle != nullptr) {
        Record *record = record_of<Record>(*handle);
        release(*record);
        std::free(record);
    }
    *handle = nullptr;
}

template <typename Record, typename Handle>
void delete_record(Handle **handle) {
    delete_record<Record>(handle, [](Record &) {});
}

}  // namespace
}  // namespace ek

#endif  // EK_COMMON_RECORD_H
