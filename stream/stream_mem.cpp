// The memory stream: reads a caller's bytes in place, writes into a buffer
// it grows by doubling or into a caller's buffer of fixed size.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ek/ek_stream_mem.h"
#include "record.h"

namespace {

// The room of a grown buffer's first allocation: small writes do not
// reallocate one by one.
constexpr int64_t kFirstRoom = 4096;

// A room below the limit, doubled, stays in range (room_for doubles only
// rooms below the end of a write, which the limit bounds).
static_assert(EK_STREAM_MEM_SIZE_MAX_LIMIT - 1 <= INT64_MAX / 2);

ek_stream_mem *as_mem(ek_stream *stream) {
    return ek::stream_record<ek_stream_mem>(stream);
}

// Saves the number of a failure and gives the status to return.
[[nodiscard]] int32_t fail(ek_stream_mem *mem, int32_t number, int32_t status) {
    mem->error = number;
    return status;
}

// Gives back the grown buffer the stream owns, if any, and leaves it holding
// nothing. A caller's buffer is only forgotten.
void drop_bytes(ek_stream_mem *mem) {
    if (mem->owned != 0)
        std::free(mem->data);
    mem->data = nullptr;
    mem->size = 0;
    mem->capacity = 0;
    mem->position = 0;
    mem->owned = 0;
}

// The end of every successful open: the way, a fresh count, open.
int32_t begin(ek_stream_mem *mem, int32_t way) {
    mem->way = way;
    mem->total_in = 0;
    mem->total_out = 0;
    mem->opened = 1;
    return EK_OK;
}

// Opens over a caller's buffer: size bytes held when reading, none when
// writing into it.
int32_t open_over(ek_stream *stream, int32_t way, uint8_t *data, int64_t size, int64_t capacity) {
    if (stream == nullptr || capacity < 0 || (data == nullptr && capacity > 0))
        return EK_PARAM_ERROR;
    ek_stream_mem *mem = as_mem(stream);
    if (mem->opened != 0)
        return EK_OPEN_ERROR;
    drop_bytes(mem);
    mem->data = data;
    mem->size = size;
    mem->capacity = capacity;
    return begin(mem, way);
}

void count_passed(ek_stream_mem *mem, int64_t passed) {
    mem->total_in += passed;
    mem->total_out += passed;
}

// The room a grown buffer is given to hold end bytes: its room doubled until
// end fits, but never more than the limit (which end does not pass).
int64_t room_for(int64_t capacity, int64_t end, int64_t limit) {
    int64_t room = capacity > 0 ? capacity : kFirstRoom;
    while (room < end)
        room *= 2;
    return room < limit ? room : limit;
}

// Makes the grown buffer hold at least end bytes; on failure it stays as
// it was.
[[nodiscard]] int32_t enlarge(ek_stream_mem *mem, int64_t end) {
    const int64_t room = room_for(mem->capacity, end, mem->size_max);
    if constexpr (sizeof(size_t) < sizeof(int64_t)) {
        if (static_cast<uint64_t>(room) > SIZE_MAX)
            return fail(mem, ENOMEM, EK_MEM_ERROR);
    }
    void *larger = std::realloc(mem->data, static_cast<size_t>(room));
    if (larger == nullptr)
        return fail(mem, ENOMEM, EK_MEM_ERROR);
    mem->data = static_cast<uint8_t *>(larger);
    mem->capacity = room;
    return EK_OK;
}

// Whether the bytes at `source` lie in the buffer the stream writes into
// (a caller's bytes lie in one object, so it is enough that the first does).
// Compared as integers: the pointers may point into unrelated objects.
bool in_buffer(const ek_stream_mem *mem, const void *source) {
    const auto at = reinterpret_cast<uintptr_t>(source);
    const auto start = reinterpret_cast<uintptr_t>(mem->data);
    return mem->data != nullptr && at >= start && at - start < static_cast<uint64_t>(mem->capacity);
}

// Copies count bytes to the position, which the buffer has room for, after
// zeros from the end of the bytes held up to it, as a file fills a gap. The
// source may lie in the buffer, overlapping the bytes written or the gap:
// it is copied as it was before the write, the gap zeroed after.
void put(ek_stream_mem *mem, const void *buffer, int32_t count) {
    std::memmove(mem->data + mem->position, buffer, static_cast<size_t>(count));
    if (mem->position > mem->size)
        std::memset(mem->data + mem->size, 0, static_cast<size_t>(mem->position - mem->size));
    mem->position += count;
    if (mem->position > mem->size)
        mem->size = mem->position;
    count_passed(mem, count);
}

// All or nothing: the limit is checked before a byte is copied. Bytes of
// the buffer itself written back into it are taken from where enlarge moved
// them, as the old block is gone.
int32_t write_grown(ek_stream_mem *mem, const void *buffer, int32_t size) {
    if (mem->position > mem->size_max - size)
        return fail(mem, EFBIG, EK_WRITE_ERROR);
    const int64_t end = mem->position + size;
    if (end > mem->capacity) {
        const bool own = in_buffer(mem, buffer);
        const auto offset = own ? static_cast<const uint8_t *>(buffer) - mem->data : 0;
        const int32_t status = enlarge(mem, end);
        if (status != EK_OK)
            return status;
        if (own)
            buffer = mem->data + offset;
    }
    put(mem, buffer, size);
    return size;
}

// What fits is written and kept; a write that did not fit whole fails.
int32_t write_fixed(ek_stream_mem *mem, const void *buffer, int32_t size) {
    if (mem->position >= mem->capacity)
        return fail(mem, ENOSPC, EK_WRITE_ERROR);
    const int64_t room = mem->capacity - mem->position;
    const int32_t fit = room < size ? static_cast<int32_t>(room) : size;
    put(mem, buffer, fit);
    return fit < size ? fail(mem, ENOSPC, EK_WRITE_ERROR) : size;
}

}  // namespace

extern "C" {

const ek_stream_vtbl ek_stream_mem_vtbl = {
    ek_stream_mem_open,   ek_stream_mem_is_open,        ek_stream_mem_read,
    ek_stream_mem_write,  ek_stream_mem_tell,           ek_stream_mem_seek,
    ek_stream_mem_close,  ek_stream_mem_error,          ek_stream_mem_create,
    ek_stream_mem_delete, ek_stream_mem_get_prop_int64, ek_stream_mem_set_prop_int64,
};

int32_t ek_stream_mem_open_read(ek_stream *stream, const void *data, int64_t size) {
    // The bytes are only ever read; the record's one pointer serves all ways.
    auto *bytes = static_cast<uint8_t *>(const_cast<void *>(data));
    return open_over(stream, EK_STREAM_MEM_READ, bytes, size, size);
}

int32_t ek_stream_mem_open_fixed(ek_stream *stream, void *buffer, int64_t capacity) {
    return open_over(stream, EK_STREAM_MEM_FIXED, static_cast<uint8_t *>(buffer), 0, capacity);
}

int32_t ek_stream_mem_open_write(ek_stream *stream) {
    if (stream == nullptr)
        return EK_PARAM_ERROR;
    ek_stream_mem *mem = as_mem(stream);
    if (mem->opened != 0)
        return EK_OPEN_ERROR;
    drop_bytes(mem);
    mem->owned = 1;
    return begin(mem, EK_STREAM_MEM_GROWN);
}

int32_t ek_stream_mem_open(ek_stream *stream, const char * /*path*/, int32_t mode) {
    if (stream == nullptr)
        return EK_PARAM_ERROR;
    ek_stream_mem *mem = as_mem(stream);
    if (mem->opened != 0)
        return EK_OPEN_ERROR;
    const bool append = (mode & EK_OPEN_MODE_APPEND) != 0;
    if ((mode & EK_OPEN_MODE_READ) != 0 && (mode & EK_OPEN_MODE_WRITE) == 0) {
        // Only bytes of its own outlive the caller's next step safely.
        if (mem->owned == 0)
            return EK_OPEN_ERROR;
        mem->position = append ? mem->size : 0;
        return begin(mem, EK_STREAM_MEM_READ);
    }
    if (append) {
        if (mem->owned == 0)
            drop_bytes(mem);
        mem->owned = 1;
        mem->position = mem->size;
        return begin(mem, EK_STREAM_MEM_GROWN);
    }
    if ((mode & (EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE)) != 0)
        return ek_stream_mem_open_write(stream);
    return EK_OPEN_ERROR;
}

int32_t ek_stream_mem_is_open(ek_stream *stream) {
    if (stream == nullptr)
        return EK_PARAM_ERROR;
    return as_mem(stream)->opened != 0 ? EK_OK : EK_OPEN_ERROR;
}

int32_t ek_stream_mem_read(ek_stream *stream, void *buffer, int32_t size) {
    if (stream == nullptr || size < 0 || (buffer == nullptr && size > 0))
        return EK_PARAM_ERROR;
    ek_stream_mem *mem = as_mem(stream);
    if (mem->opened == 0)
        return EK_OPEN_ERROR;
    const int64_t left = mem->size - mem->position;  // negative past the end
    if (left <= 0 || size == 0)
        return 0;
    const int32_t n = left < size ? static_cast<int32_t>(left) : size;
    std::memcpy(buffer, mem->data + mem->position, static_cast<size_t>(n));
    mem->position += n;
    count_passed(mem, n);
    return n;
}

int32_t ek_stream_mem_write(ek_stream *stream, const void *buffer, int32_t size) {
    if (stream == nullptr || size < 0 || (buffer == nullptr && size > 0))
        return EK_PARAM_ERROR;
    ek_stream_mem *mem = as_mem(stream);
    if (mem->opened == 0)
        return EK_OPEN_ERROR;
    if (mem->way == EK_STREAM_MEM_READ)
        return fail(mem, EBADF, EK_WRITE_ERROR);
    if (size == 0)
        return 0;
    return mem->way == EK_STREAM_MEM_GROWN ? write_grown(mem, buffer, size)
                                           : write_fixed(mem, buffer, size);
}

int64_t ek_stream_mem_tell(ek_stream *stream) {
    if (stream == nullptr || as_mem(stream)->opened == 0)
        return EK_TELL_ERROR;
    return as_mem(stream)->position;
}

int32_t ek_stream_mem_seek(ek_stream *stream, int64_t offset, int32_t origin) {
    if (stream == nullptr || as_mem(stream)->opened == 0)
        return EK_SEEK_ERROR;
    ek_stream_mem *mem = as_mem(stream);
    int64_t from = 0;
    switch (origin) {
        case EK_SEEK_SET:
            break;
        case EK_SEEK_CUR:
            from = mem->position;
            break;
        case EK_SEEK_END:
            from = mem->size;
            break;
        default:
            return fail(mem, EINVAL, EK_SEEK_ERROR);
    }
    int64_t target = 0;
    if (__builtin_add_overflow(from, offset, &target) || target < 0 ||
        (mem->way == EK_STREAM_MEM_READ && target > mem->size))
        return fail(mem, EINVAL, EK_SEEK_ERROR);
    mem->position = target;
    return EK_OK;
}

int32_t ek_stream_mem_close(ek_stream *stream) {
    if (stream == nullptr)
        return EK_PARAM_ERROR;
    as_mem(stream)->opened = 0;
    return EK_OK;
}

int32_t ek_stream_mem_error(ek_stream *stream) {
    return stream != nullptr ? as_mem(stream)->error : EK_PARAM_ERROR;
}

int32_t ek_stream_mem_get_prop_int64(ek_stream *stream, int32_t property, int64_t *value) {
    if (stream == nullptr || value == nullptr)
        return EK_PARAM_ERROR;
    const ek_stream_mem *mem = as_mem(stream);
    switch (property) {
        case EK_STREAM_PROP_TOTAL_IN:
            *value = mem->total_in;
            return EK_OK;
        case EK_STREAM_PROP_TOTAL_OUT:
            *value = mem->total_out;
            return EK_OK;
        case EK_STREAM_PROP_SIZE_MAX:
            *value = mem->size_max;
            return EK_OK;
        default:
            return EK_EXIST_ERROR;
    }
}

int32_t ek_stream_mem_set_prop_int64(ek_stream *stream, int32_t property, int64_t value) {
    if (stream == nullptr)
        return EK_PARAM_ERROR;
    if (property != EK_STREAM_PROP_SIZE_MAX)
        return EK_EXIST_ERROR;
    if (value < 0 || value > EK_STREAM_MEM_SIZE_MAX_LIMIT)
        return EK_PARAM_ERROR;
    as_mem(stream)->size_max = value;
    return EK_OK;
}

int32_t ek_stream_mem_get_buffer(ek_stream *stream, const void **data, int64_t *size) {
    if (stream == nullptr || data == nullptr || size == nullptr)
        return EK_PARAM_ERROR;
    const ek_stream_mem *mem = as_mem(stream);
    *data = mem->data;
    *size = mem->size;
    return EK_OK;
}

int32_t ek_stream_mem_take_buffer(ek_stream *stream, void **data, int64_t *size) {
    if (stream == nullptr || data == nullptr || size == nullptr)
        return EK_PARAM_ERROR;
    ek_stream_mem *mem = as_mem(stream);
    if (mem->owned == 0)
        return EK_EXIST_ERROR;
    *data = mem->data;
    *size = mem->size;
    mem->data = nullptr;  // handed over: no longer the stream's to free
    drop_bytes(mem);
    mem->owned = 1;  // what it writes next is its own again
    return EK_OK;
}

void ek_stream_mem_free(void *data) {
    std::free(data);
}

ek_stream *ek_stream_mem_create(ek_stream **handle) {
    return ek::create_stream<ek_stream_mem>(handle, &ek_stream_mem_vtbl, [](ek_stream_mem &mem) {
        mem.size_max = EK_STREAM_MEM_SIZE_MAX_LIMIT;
    });
}

void ek_stream_mem_delete(ek_stream **handle) {
    ek::delete_record<ek_stream_mem>(handle, [](ek_stream_mem &mem) { drop_bytes(&mem); });
}

const ek_stream_vtbl *ek_stream_mem_get_interface(void) {
    return &ek_stream_mem_vtbl;
}

}  // extern "C"
