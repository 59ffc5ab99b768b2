// A memory-backed stream type for tests and fuzz targets: holds its bytes in
// a vector, can hand out short reads (of a fixed or a drawn size), accept
// short writes, fail on demand, and counts the calls that reach it.
// Header-only and free of gtest; the record starts with the ek_stream header
// like every stream type. A test that only needs bytes held in memory uses
// the library's memory stream instead (mem_buffer.h).
#ifndef EK_TESTS_MEM_STREAM_H
#define EK_TESTS_MEM_STREAM_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ek/ek_stream.h"
#include "sample_data.h"

namespace ek_test {

struct MemStream {
    ek_stream stream{};
    std::vector<uint8_t> data;  // the stream's bytes
    size_t position = 0;        // next byte read or written
    bool open = true;           // what is-open reports
    int32_t read_chunk = 0;     // > 0: no read returns more than this
    Rng *chunk_rng = nullptr;   // set: each read's cap is drawn from [1, read_chunk]
    int32_t write_accept = -1;  // >= 0: writes accept at most this many bytes
    int32_t fail_read = 0;      // < 0: every read returns this status
    int32_t fail_write = 0;     // < 0: every write returns this status
    int32_t error_value = 0;    // what the error slot reports
    int reads = 0, writes = 0, seeks = 0, tells = 0, closes = 0;
    std::vector<int32_t> read_sizes;   // sizes asked of read
    std::vector<int32_t> write_sizes;  // sizes offered to write

    MemStream();
    explicit MemStream(std::vector<uint8_t> bytes) : MemStream() { data = std::move(bytes); }
    MemStream(const MemStream &) = delete;
    MemStream &operator=(const MemStream &) = delete;

    ek_stream *handle() { return &stream; }
    static MemStream *of(ek_stream *s) { return reinterpret_cast<MemStream *>(s); }

    static int32_t is_open_fn(ek_stream *s) { return of(s)->open ? EK_OK : EK_OPEN_ERROR; }
    static int32_t read_fn(ek_stream *s, void *buffer, int32_t size) {
        MemStream *m = of(s);
        m->reads++;
        m->read_sizes.push_back(size);
        if (m->fail_read < 0)
            return m->fail_read;
        if (size < 0)
            return EK_PARAM_ERROR;
        size_t n = std::min(static_cast<size_t>(size),
                            m->data.size() - std::min(m->position, m->data.size()));
        if (m->read_chunk > 0) {
            const int32_t cap =
                m->chunk_rng != nullptr ? m->chunk_rng->size(1, m->read_chunk) : m->read_chunk;
            n = std::min(n, static_cast<size_t>(cap));
        }
        if (n > 0)
            std::memcpy(buffer, m->data.data() + m->position, n);
        m->position += n;
        return static_cast<int32_t>(n);
    }
    static int32_t write_fn(ek_stream *s, const void *buffer, int32_t size) {
        MemStream *m = of(s);
        m->writes++;
        m->write_sizes.push_back(size);
        if (m->fail_write < 0)
            return m->fail_write;
        if (size < 0)
            return EK_PARAM_ERROR;
        size_t n = static_cast<size_t>(size);
        if (m->write_accept >= 0)
            n = std::min(n, static_cast<size_t>(m->write_accept));
        if (m->position + n > m->data.size())
            m->data.resize(m->position + n);
        if (n > 0)
            std::memcpy(m->data.data() + m->position, buffer, n);
        m->position += n;
        return static_cast<int32_t>(n);
    }
    static int64_t tell_fn(ek_stream *s) {
        of(s)->tells++;
        return static_cast<int64_t>(of(s)->position);
    }
    static int32_t seek_fn(ek_stream *s, int64_t offset, int32_t origin) {
        MemStream *m = of(s);
        m->seeks++;
        int64_t from = origin == EK_SEEK_SET   ? 0
                       : origin == EK_SEEK_CUR ? static_cast<int64_t>(m->position)
                       : origin == EK_SEEK_END ? static_cast<int64_t>(m->data.size())
                                               : -1;
        if (from < 0 || from + offset < 0 || from + offset > static_cast<int64_t>(m->data.size()))
            return EK_SEEK_ERROR;
        m->position = static_cast<size_t>(from + offset);
        return EK_OK;
    }
    static int32_t close_fn(ek_stream *s) {
        of(s)->closes++;
        of(s)->open = false;
        return EK_OK;
    }
    static int32_t error_fn(ek_stream *s) { return of(s)->error_value; }

    // The slots below fill the table of full_vtbl(), which has every slot; the
    // table of vtbl() leaves open, create, delete and the properties empty.
    int opens = 0, is_open_calls = 0, error_calls = 0, get_props = 0, set_props = 0;
    int32_t open_result = EK_OK;  // what open returns; EK_OK also marks it open
    int32_t last_mode = 0;        // the mode open was given
    int64_t prop_value = 0;       // the one value the property slots keep

    static int32_t open_fn(ek_stream *s, const char *, int32_t mode) {
        MemStream *m = of(s);
        m->opens++;
        m->last_mode = mode;
        if (m->open_result == EK_OK)
            m->open = true;
        return m->open_result;
    }
    static int32_t counted_is_open_fn(ek_stream *s) {
        of(s)->is_open_calls++;
        return is_open_fn(s);
    }
    static int32_t counted_error_fn(ek_stream *s) {
        of(s)->error_calls++;
        return error_fn(s);
    }
    static int32_t get_prop_fn(ek_stream *s, int32_t, int64_t *value) {
        of(s)->get_props++;
        *value = of(s)->prop_value;
        return EK_OK;
    }
    static int32_t set_prop_fn(ek_stream *s, int32_t, int64_t value) {
        of(s)->set_props++;
        of(s)->prop_value = value;
        return EK_OK;
    }
    // Create and delete of the full table: a MemStream on the heap.
    static ek_stream *create_fn(ek_stream **handle);
    static void delete_fn(ek_stream **handle) {
        if (handle == nullptr)
            return;
        delete of(*handle);
        *handle = nullptr;
    }

    static const ek_stream_vtbl *full_vtbl() {
        static const ek_stream_vtbl table = {
            open_fn,  counted_is_open_fn, read_fn,   write_fn,  tell_fn,     seek_fn,
            close_fn, counted_error_fn,   create_fn, delete_fn, get_prop_fn, set_prop_fn,
        };
        return &table;
    }

    static const ek_stream_vtbl *vtbl() {
        static const ek_stream_vtbl table = {
            nullptr,  is_open_fn, read_fn, write_fn, tell_fn, seek_fn,
            close_fn, error_fn,   nullptr, nullptr,  nullptr, nullptr,
        };
        return &table;
    }
};

inline MemStream::MemStream() {
    stream.vtbl = vtbl();
}

inline ek_stream *MemStream::create_fn(ek_stream **handle) {
    auto *m = new MemStream();
    m->stream.vtbl = full_vtbl();
    if (handle != nullptr)
        *handle = m->handle();
    return m->handle();
}

}  // namespace ek_test

#endif  // EK_TESTS_MEM_STREAM_H
