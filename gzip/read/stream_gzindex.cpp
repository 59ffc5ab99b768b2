// The seekable gzip reader's operations: the record, its properties, seek
// in uncompressed offsets, and the index files. Reads and seeks go through
// the read paths (gzindex_paths.h), which choose the source that serves
// the position.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ek/ek_gzindex_decoder.h"
#include "ek/ek_stream_gzindex.h"
#include "gzindex_paths.h"
#include "gzindex_reader.h"
#include "holder.h"
#include "index/gzindex_gzi.h"
#include "index/gzindex_members.h"
#include "index/gzindex_model.h"
#include "record.h"

namespace {

using ek::gzindex::Index;
using ek::gzindex::Reader;

constexpr uint64_t kToEnd = UINT64_MAX;
// The first piece an index file is read into; it doubles as needed.
constexpr size_t kImportPiece = 64 * 1024;

// The public spacing limits and default must equal the index's own, so the range that
// set_prop_int64 accepts is the one reader_open and the index take.
static_assert(EK_STREAM_GZINDEX_MIN_SPACING == ek::gzindex::kMinSpacing &&
                  EK_STREAM_GZINDEX_MAX_SPACING == ek::gzindex::kMaxSpacing &&
                  EK_STREAM_GZINDEX_DEFAULT_SPACING == ek::gzindex::kDefaultSpacing,
              "the header's spacing limits are the index's");

// Whether a decoder table (span or run decoder) is null, meaning zlib's, or
// has all three of its functions.
template <typename Table>
[[nodiscard]] bool whole_table(const Table *table) {
    // A table with only some of its functions set is refused, so each decoder stored in the record
    // is either null or can create, decode and destroy.
    return table == nullptr ||
           (table->create != nullptr && table->destroy != nullptr && table->decode != nullptr);
}

ek_stream_gzindex *as_gzindex(ek_stream *stream) {
    return ek::stream_record<ek_stream_gzindex>(stream);
}

// The open stream's reader, or null with *status set.
Reader *open_reader(ek_stream *stream, int32_t *status) {
    // A null stream is a parameter error. A stream that is closed, or open without a reader, is an
    // open error. The read, tell, seek, build, verify, export and import calls pass through here
    // first.
    if (stream == nullptr) {
        *status = EK_PARAM_ERROR;
        return nullptr;
    }
    ek_stream_gzindex *g = as_gzindex(stream);
    if (g->opened == 0 || g->reader == nullptr) {
        *status = EK_OPEN_ERROR;
        return nullptr;
    }
    *status = EK_OK;
    return g->reader;
}

// The fingerprint of the base's file, read once.
[[nodiscard]] int32_t fingerprint(Reader *r, ek::gzindex::Fingerprint *out) {
    // Reading the fingerprint reads the base's file, so the reader is told its base moved before
    // that read. Afterwards index.fingerprinted keeps the result, and later calls only copy it
    // out.
    if (!r->index.fingerprinted) {
        ek::gzindex::reader_lost_base(r);
        const int32_t status =
            ek::gzindex::read_fingerprint(r->base, r->index.file.size, &r->index.file);
        if (status != EK_OK)
            return status;
        r->index.fingerprinted = true;
    }
    *out = r->index.file;
    return EK_OK;
}

// Reads all of source into a malloc'ed block (*data, *size), calling the
// stream's progress callback on the way.
[[nodiscard]] int32_t read_all(const ek_stream_gzindex *g, ek_stream *source, uint8_t **data,
                               size_t *size) {
    // The block starts at 64 KiB and doubles each time it fills (64, 128, 256 KiB). Each read asks
    // for the free room, capped at INT32_MAX because read_base_some counts in int32_t. On any
    // failure the block is freed here; on EK_OK it belongs to the caller. The progress total is -1
    // because the source's size is unknown.
    size_t next_report = EK_GZINDEX_PROGRESS_STEP;
    uint8_t *buffer = nullptr;
    size_t used = 0;
    size_t capacity = 0;
    for (;;) {
        if (used == capacity) {
            capacity = capacity == 0 ? kImportPiece : capacity * 2;
            void *grown = std::realloc(buffer, capacity);
            if (grown == nullptr) {
                std::free(buffer);
                return EK_MEM_ERROR;
            }
            buffer = static_cast<uint8_t *>(grown);
        }
        const auto want = static_cast<int32_t>(std::min<size_t>(capacity - used, INT32_MAX));
        const int32_t got = ek::gzindex::read_base_some(source, buffer + used, want);
        if (got < 0) {
            std::free(buffer);
            return got;
        }
        if (got == 0)
            break;
        // The min keeps used within capacity should the source report more than the room it was
        // given.
        used += std::min(static_cast<size_t>(got), capacity - used);
        if (g->progress != nullptr && used >= next_report) {
            next_report = used + EK_GZINDEX_PROGRESS_STEP;
            if (g->progress(g->progress_context, static_cast<int64_t>(used), -1) != 0) {
                std::free(buffer);
                return EK_CANCEL_ERROR;
            }
        }
    }
    *data = buffer;
    *size = used;
    return EK_OK;
}

// A .gzi file's entries, checked against the BGZF chain of the base's file,
// as a complete index of member starts in `out`.
[[nodiscard]] int32_t import_gzi(Reader *r, const uint8_t *data, size_t size, Index &out) {
    // Checking the chain reads the base, so the reader must restart before its next decode. The
    // parsed entries are freed whether or not the check held.
    ek::gzindex::GziEntry *entries = nullptr;
    size_t count = 0;
    int32_t status = ek::gzindex::parse_gzi_file(data, size, &entries, &count);
    if (status == EK_OK)
        status = ek::gzindex::index_member_chain(r->base, entries, count, out);
    ek::gzindex::reader_lost_base(r);
    std::free(entries);
    return status;
}

// The spans of the index whose CRC-32 it does not hold.
[[nodiscard]] int64_t unchecked_spans(const Index &index) {
    int64_t n = 0;
    for (size_t s = 0; s < index.count(); s++)
        if ((index.point(s).flags & ek::gzindex::kSpanCrcKnown) == 0)
            n++;
    return n;
}

// Reads the whole data from 0 through the span engine, which records the
// spans' CRCs as trailers vouch for them; the progress callback hears of the
// compressed offset reached.
[[nodiscard]] int32_t read_recording(ek_stream_gzindex *g) {
    // The 1 MiB buffer's bytes are never looked at; the read is done only for the CRCs the engine
    // records. Progress is the compressed offset of the point whose span holds the position, so it
    // moves in whole spans and is reported once that offset passes the last report by
    // EK_GZINDEX_PROGRESS_STEP.
    Reader *r = g->reader;
    constexpr int32_t kPiece = 1 << 20;
    ek::Holder<uint8_t, std::free> buffer(static_cast<uint8_t *>(std::malloc(kPiece)));
    if (!buffer)
        return EK_MEM_ERROR;
    int32_t status = ek::gzindex::paths_seek(g, 0);
    uint64_t next_report = EK_GZINDEX_PROGRESS_STEP;
    while (status == EK_OK) {
        const int64_t got = ek::gzindex::paths_read(g, buffer.get(), kPiece);
        if (got <= 0) {
            // A read of 0 is the end of the data and a success; a negative read is the status
            // returned.
            status = got < 0 ? static_cast<int32_t>(got) : EK_OK;
            break;
        }
        // At the end of the data no progress is computed; the next read returns 0 and ends the
        // loop.
        if (g->progress == nullptr || r->pos >= r->index.uncompressed_size)
            continue;
        const uint64_t at = r->index.point(r->index.find(r->pos)).in;
        if (at >= next_report) {
            next_report = at + EK_GZINDEX_PROGRESS_STEP;
            if (g->progress(g->progress_context, static_cast<int64_t>(at),
                            static_cast<int64_t>(r->index.file.size)) != 0)
                status = EK_CANCEL_ERROR;
        }
    }
    return status;
}

// Gives every span of the complete index its CRC: those that reads have
// found already, then, while some lack one, one read of the whole data
// through the engine. EK_OK or that read's failure (the spans vouched for
// before it keep their CRC).
[[nodiscard]] int32_t check_spans(ek_stream_gzindex *g) {
    // CRCs that earlier reads already vouched for are kept first, so a fully checked index needs
    // no read at all, and a provisional index that still lacks CRCs is refused. The engine then
    // restarts so that every span is decoded again from 0. The CRCs found are kept, and the
    // position goes back to where it was. A failure of the read is returned in preference to one
    // of the seek back.
    Reader *r = g->reader;
    ek::gzindex::paths_keep_checked(g);
    if (unchecked_spans(r->index) == 0)
        return EK_OK;
    if (ek::gzindex::paths_provisional(g))
        return EK_DATA_ERROR;  // a chain that did not hold to its end
    const uint64_t before = r->pos;
    // So that every span is taken again, in order.
    int32_t status = ek::gzindex::paths_restart_engine(g);
    if (status != EK_OK)
        return status;
    status = read_recording(g);
    ek::gzindex::paths_keep_checked(g);
    const int32_t back = ek::gzindex::paths_seek(g, before);
    g->error = r->zerror;
    return status != EK_OK ? status : back;
}

}  // namespace

extern "C" {

// A positional initializer, so the order must match ek_stream_vtbl's fields.
const ek_stream_vtbl ek_stream_gzindex_vtbl = {
    ek_stream_gzindex_open,   ek_stream_gzindex_is_open,        ek_stream_gzindex_read,
    ek_stream_gzindex_write,  ek_stream_gzindex_tell,           ek_stream_gzindex_seek,
    ek_stream_gzindex_close,  ek_stream_gzindex_error,          ek_stream_gzindex_create,
    ek_stream_gzindex_delete, ek_stream_gzindex_get_prop_int64, ek_stream_gzindex_set_prop_int64,
};

// Only a read-only open of a record that is not yet open and has a base is allowed; the path is
// ignored because the data comes from the base. The reader takes the spacing set before open. If
// the read paths cannot be set up, the reader is freed again, so a failed open leaves the record
// closed. Totals and the error are reset only once both parts exist.
int32_t ek_stream_gzindex_open(ek_stream *stream, const char * /*path*/, int32_t mode) {
    if (stream == nullptr)
        return EK_PARAM_ERROR;
    ek_stream_gzindex *g = as_gzindex(stream);
    if (g->opened != 0 || (mode & EK_OPEN_MODE_READ) == 0 || (mode & EK_OPEN_MODE_WRITE) != 0 ||
        stream->base == nullptr)
        return EK_OPEN_ERROR;
    Reader *reader = nullptr;
    const int32_t status =
        ek::gzindex::reader_open(&reader, stream->base, static_cast<uint64_t>(g->spacing));
    if (status != EK_OK)
        return status;
    g->reader = reader;
    if (ek::gzindex::paths_open(g) != EK_OK) {
        ek::gzindex::reader_free(reader);
        g->reader = nullptr;
        return EK_MEM_ERROR;
    }
    g->total_out = 0;
    g->error = 0;
    g->opened = 1;
    return EK_OK;
}

int32_t ek_stream_gzindex_is_open(ek_stream *stream) {
    return stream != nullptr && as_gzindex(stream)->opened == 1 ? EK_OK : EK_OPEN_ERROR;
}

// A read of 0 bytes decodes nothing and returns the kept failure, which is EK_OK when there is
// none. After each read the zlib result is copied into the record for the error call, and
// total_out counts only the bytes handed out.
int32_t ek_stream_gzindex_read(ek_stream *stream, void *buffer, int32_t size) {
    if (size < 0 || (buffer == nullptr && size > 0))
        return EK_PARAM_ERROR;
    int32_t status = EK_OK;
    Reader *r = open_reader(stream, &status);
    if (r == nullptr)
        return status;
    if (size == 0)
        return r->failure;
    ek_stream_gzindex *g = as_gzindex(stream);
    const int64_t got = ek::gzindex::paths_read(g, static_cast<uint8_t *>(buffer), size);
    g->error = r->zerror;
    if (got > 0)
        g->total_out += got;
    return static_cast<int32_t>(got);
}

int32_t ek_stream_gzindex_write(ek_stream * /*stream*/, const void * /*buffer*/, int32_t /*size*/) {
    return EK_WRITE_ERROR;
}

// The uncompressed position, or the negative status from open_reader when the stream cannot be
// used.
int64_t ek_stream_gzindex_tell(ek_stream *stream) {
    int32_t status = EK_OK;
    const Reader *r = open_reader(stream, &status);
    return r == nullptr ? status : static_cast<int64_t>(r->pos);
}

// The end is known only from a complete index, so EK_SEEK_END builds it first, which can decode
// the whole file. The range check refuses targets before 0 and sums past INT64_MAX. For example,
// from 100 with offset -150 is refused because -150 < -100. With offset 20, target 120 goes to
// paths_seek, which judges targets past the end.
int32_t ek_stream_gzindex_seek(ek_stream *stream, int64_t offset, int32_t origin) {
    int32_t status = EK_OK;
    Reader *r = open_reader(stream, &status);
    if (r == nullptr)
        return status;
    int64_t from = 0;
    if (origin == EK_SEEK_CUR) {
        from = static_cast<int64_t>(r->pos);
    } else if (origin == EK_SEEK_END) {
        status = ek::gzindex::paths_build(as_gzindex(stream), false);
        if (status != EK_OK)
            return status;
        from = static_cast<int64_t>(r->index.uncompressed_size);
    } else if (origin != EK_SEEK_SET) {
        return EK_SEEK_ERROR;
    }
    if (offset < -from || (offset > 0 && from > INT64_MAX - offset))
        return EK_SEEK_ERROR;
    const auto target = static_cast<uint64_t>(from + offset);
    status = ek::gzindex::paths_seek(as_gzindex(stream), target);
    as_gzindex(stream)->error = r->zerror;
    return status;
}

// The failure is read before the reader is freed. The close still frees everything and leaves the
// record closed, reporting EK_CLOSE_ERROR when decoding had failed. The paths are closed before
// the reader goes.
int32_t ek_stream_gzindex_close(ek_stream *stream) {
    if (stream == nullptr)
        return EK_PARAM_ERROR;
    ek_stream_gzindex *g = as_gzindex(stream);
    const bool failed = g->reader != nullptr && g->reader->failure != 0;
    ek::gzindex::paths_close(g);
    ek::gzindex::reader_free(g->reader);
    g->reader = nullptr;
    g->opened = 0;
    return failed ? EK_CLOSE_ERROR : EK_OK;
}

// This is the zlib result last copied in from the reader; it is 0 after open.
int32_t ek_stream_gzindex_error(ek_stream *stream) {
    return stream != nullptr ? as_gzindex(stream)->error : EK_PARAM_ERROR;
}

// Every property answers even before open: with no reader, the spacing is the record's setting,
// points and total_in are 0, and the size is -1. The size also stays -1 until the index is
// complete. The unchecked count is the spans without a CRC, less paths_vouched's count.
int32_t ek_stream_gzindex_get_prop_int64(ek_stream *stream, int32_t property, int64_t *value) {
    if (stream == nullptr || value == nullptr)
        return EK_PARAM_ERROR;
    const ek_stream_gzindex *g = as_gzindex(stream);
    const Reader *r = g->reader;
    switch (property) {
        case EK_STREAM_PROP_INDEX_SPACING:
            *value = r != nullptr ? static_cast<int64_t>(r->index.spacing) : g->spacing;
            return EK_OK;
        case EK_STREAM_PROP_INDEX_POINTS:
            *value = r != nullptr ? static_cast<int64_t>(r->index.count()) : 0;
            return EK_OK;
        case EK_STREAM_PROP_UNCOMPRESSED_SIZE:
            *value = r != nullptr && r->index.complete
                         ? static_cast<int64_t>(r->index.uncompressed_size)
                         : -1;
            return EK_OK;
        case EK_STREAM_PROP_TOTAL_IN:
            *value = r != nullptr ? r->total_in : 0;
            return EK_OK;
        case EK_STREAM_PROP_TOTAL_OUT:
            *value = g->total_out;
            return EK_OK;
        case EK_STREAM_PROP_THREADS:
            *value = g->threads;
            return EK_OK;
        case EK_STREAM_PROP_INDEX_UNCHECKED:
            *value = r != nullptr ? unchecked_spans(r->index) - ek::gzindex::paths_vouched(g) : 0;
            return EK_OK;
        default:
            return EK_EXIST_ERROR;
    }
}

// Threads are handed to the read paths, which judge the value. The spacing can change only while
// the stream is closed and within the public limits, since the reader takes it at open.
int32_t ek_stream_gzindex_set_prop_int64(ek_stream *stream, int32_t property, int64_t value) {
    if (stream == nullptr)
        return EK_PARAM_ERROR;
    ek_stream_gzindex *g = as_gzindex(stream);
    if (property == EK_STREAM_PROP_THREADS)
        return ek::gzindex::paths_set_threads(g, value);
    if (property != EK_STREAM_PROP_INDEX_SPACING)
        return EK_EXIST_ERROR;
    if (g->opened != 0 || value < EK_STREAM_GZINDEX_MIN_SPACING ||
        value > EK_STREAM_GZINDEX_MAX_SPACING)
        return EK_PARAM_ERROR;
    g->spacing = value;
    return EK_OK;
}

// Completes the index through the read paths, then copies zlib's last result for the error call.
int32_t ek_stream_gzindex_build(ek_stream *stream) {
    int32_t status = EK_OK;
    Reader *r = open_reader(stream, &status);
    if (r == nullptr)
        return status;
    status = ek::gzindex::paths_build(as_gzindex(stream), true);
    as_gzindex(stream)->error = r->zerror;
    return status;
}

// The index is completed first, then every span gets its CRC, which may take a second read of all
// the data.
int32_t ek_stream_gzindex_verify(ek_stream *stream) {
    int32_t status = EK_OK;
    Reader *r = open_reader(stream, &status);
    if (r == nullptr)
        return status;
    status = ek::gzindex::paths_build(as_gzindex(stream), true);
    return status != EK_OK ? status : check_spans(as_gzindex(stream));
}

// The format is checked before the stream, and every format needs a complete index. The peer
// format is written from the index alone. The .gzi one reads the base again, so the reader is told
// its base moved. The library's own format needs every span's CRC, the file's fingerprint and
// repacked windows, each step only after the one before succeeded.
int32_t ek_stream_gzindex_export(ek_stream *stream, ek_stream *target, int32_t format) {
    if (target == nullptr ||
        (format != EK_GZINDEX_FORMAT_EK && format != EK_GZINDEX_FORMAT_INDEXED_GZIP &&
         format != EK_GZINDEX_FORMAT_GZI))
        return EK_PARAM_ERROR;
    int32_t status = EK_OK;
    Reader *r = open_reader(stream, &status);
    if (r == nullptr)
        return status;
    status = ek::gzindex::paths_build(as_gzindex(stream), true);
    if (status != EK_OK)
        return status;
    if (format == EK_GZINDEX_FORMAT_INDEXED_GZIP)
        return ek::gzindex::write_peer_index_file(r->index, target);
    if (format == EK_GZINDEX_FORMAT_GZI) {
        ek::gzindex::reader_lost_base(r);
        return ek::gzindex::write_gzi_of_index(r->index, r->base, target);
    }
    // The library's own format carries every span's CRC: those found so
    // far, and the rest from one more read where an index came without.
    status = check_spans(as_gzindex(stream));
    ek::gzindex::Fingerprint file;
    if (status == EK_OK)
        status = fingerprint(r, &file);
    if (status == EK_OK)
        status = r->index.repack_windows(ek::gzindex::kPackedWindowLevel);
    return status != EK_OK ? status : ek::gzindex::write_index_file(r->index, target);
}

// The whole source is read before its format is known. A peer file is looked for first, then the
// library's own format, and a .gzi file only when it is neither; a .gzi index takes the current
// index's spacing and fingerprint. Every parsed index must name a file of the base's size. The own
// format must also match the fingerprint's head and tail CRCs, while a peer index takes the
// reader's fingerprint. The index is replaced only after all checks pass, so a failed import
// leaves the current one as it was.
int32_t ek_stream_gzindex_import(ek_stream *stream, ek_stream *source) {
    if (source == nullptr)
        return EK_PARAM_ERROR;
    int32_t status = EK_OK;
    Reader *r = open_reader(stream, &status);
    if (r == nullptr)
        return status;
    uint8_t *data = nullptr;
    size_t size = 0;
    status = read_all(as_gzindex(stream), source, &data, &size);
    if (status != EK_OK)
        return status;
    Index parsed;
    const bool peer = ek::gzindex::is_peer_index_file(data, size);
    const bool gzi =
        !peer && !ek::gzindex::is_index_file(data, size) && ek::gzindex::is_gzi_file(data, size);
    if (gzi) {
        parsed.spacing = r->index.spacing;
        parsed.file = r->index.file;
        parsed.fingerprinted = r->index.fingerprinted;
        status = import_gzi(r, data, size, parsed);
    } else {
        status = peer ? ek::gzindex::parse_peer_index_file(data, size, parsed)
                      : ek::gzindex::parse_index_file(data, size, parsed);
    }
    std::free(data);
    if (status != EK_OK)
        return status;
    if (parsed.file.size != r->index.file.size)
        return EK_EXIST_ERROR;
    if (gzi) {
        // Nothing to compare: the chain was checked against the file itself.
    } else if (!peer) {
        ek::gzindex::Fingerprint file;
        status = fingerprint(r, &file);
        if (status != EK_OK)
            return status;
        if (file.head_crc != parsed.file.head_crc || file.tail_crc != parsed.file.tail_crc)
            return EK_EXIST_ERROR;
    } else {
        parsed.file = r->index.file;
        parsed.fingerprinted = r->index.fingerprinted;
    }
    ek::gzindex::paths_replace_index(as_gzindex(stream), parsed);
    return EK_OK;
}

// A new record reads with the default spacing on one thread until these are changed.
ek_stream *ek_stream_gzindex_create(ek_stream **handle) {
    return ek::create_stream<ek_stream_gzindex>(handle, &ek_stream_gzindex_vtbl,
                                                [](ek_stream_gzindex &g) {
                                                    g.spacing = EK_STREAM_GZINDEX_DEFAULT_SPACING;
                                                    g.threads = 1;
                                                });
}

// As in close, the paths go before the reader.
void ek_stream_gzindex_delete(ek_stream **handle) {
    ek::delete_record<ek_stream_gzindex>(handle, [](ek_stream_gzindex &g) {
        ek::gzindex::paths_close(&g);
        ek::gzindex::reader_free(g.reader);
    });
}

// A null callback turns progress off. The callback and its context are used by later long calls
// such as import and verify.
int32_t ek_stream_gzindex_set_progress(ek_stream *stream, ek_gzindex_progress progress,
                                       void *context) {
    if (stream == nullptr)
        return EK_PARAM_ERROR;
    ek_stream_gzindex *g = as_gzindex(stream);
    g->progress = progress;
    g->progress_context = context;
    return EK_OK;
}

const ek_stream_vtbl *ek_stream_gzindex_get_interface(void) {
    return &ek_stream_gzindex_vtbl;
}

// A null decoder means zlib's, as decoder_of shows; a partial table is refused.
int32_t ek_stream_gzindex_set_decoder(ek_stream *stream, const ek_gzindex_decoder *decoder) {
    if (stream == nullptr || !whole_table(decoder))
        return EK_PARAM_ERROR;
    as_gzindex(stream)->decoder = decoder;
    return EK_OK;
}

// The same rule holds for the run decoder: it must be null or a whole table.
int32_t ek_stream_gzindex_set_run_decoder(ek_stream *stream,
                                          const ek_gzindex_run_decoder *decoder) {
    if (stream == nullptr || !whole_table(decoder))
        return EK_PARAM_ERROR;
    as_gzindex(stream)->run_decoder = decoder;
    return EK_OK;
}

}  // extern "C"
