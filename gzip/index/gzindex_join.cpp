// ek_gzindex_join(): the index of gzip pieces joined end to end, from the
// pieces' own indexes (see ek/ek_gzindex_join.h for the contract).

#include "ek/ek_gzindex_join.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "gzindex_gzi.h"
#include "gzindex_model.h"

namespace gz = ek::gzindex;

namespace {

// Index files are read whole, growing the buffer by doubling from here.
constexpr size_t kFirstRead = 64 * 1024;

// A malloc'ed buffer freed with its owner.
struct Bytes {
    uint8_t *data = nullptr;
    size_t size = 0;
    Bytes() = default;
    Bytes(const Bytes &) = delete;
    Bytes &operator=(const Bytes &) = delete;
    ~Bytes() { std::free(data); }
};

// Reads `source` from its position to its end into `out`.
[[nodiscard]] int32_t read_whole(ek_stream *source, Bytes &out) {
    size_t capacity = 0;
    for (;;) {
        if (out.size == capacity) {
            capacity = capacity == 0 ? kFirstRead : capacity * 2;
            void *grown = std::realloc(out.data, capacity);
            if (grown == nullptr)
                return EK_MEM_ERROR;
            out.data = static_cast<uint8_t *>(grown);
        }
        const auto want = static_cast<int32_t>(std::min<size_t>(capacity - out.size, INT32_MAX));
        const int32_t got = gz::read_base_some(source, out.data + out.size, want);
        if (got < 0)
            return got;
        if (got == 0)
            return EK_OK;
        out.size += static_cast<size_t>(got);
    }
}

// The CRC-32 of `length` bytes of `file` from `offset`.
[[nodiscard]] int32_t crc_at(ek_stream *file, uint64_t offset, uint64_t length, uint32_t *crc) {
    if (offset > INT64_MAX ||
        ek_stream_seek(file, static_cast<int64_t>(offset), EK_SEEK_SET) != EK_OK)
        return EK_SEEK_ERROR;
    uint8_t buffer[16384];
    uLong sum = crc32(0, nullptr, 0);
    for (uint64_t done = 0; done < length;) {
        const auto want = static_cast<int32_t>(std::min<uint64_t>(sizeof buffer, length - done));
        const int32_t got = gz::read_base_some(file, buffer, want);
        if (got < 0)
            return got;
        if (got == 0)
            return EK_EXIST_ERROR;  // the joined file ends before the piece
        sum = crc32(sum, buffer, static_cast<uInt>(got));
        done += static_cast<uint64_t>(got);
    }
    *crc = static_cast<uint32_t>(sum);
    return EK_OK;
}

// Whether the piece's fingerprint matches the joined file's bytes at `at`.
[[nodiscard]] int32_t check_piece(ek_stream *joined, uint64_t at, const gz::Fingerprint &piece) {
    const uint64_t span = std::min(piece.size, gz::kFingerprintBytes);
    uint32_t head = 0;
    uint32_t tail = 0;
    int32_t status = crc_at(joined, at, span, &head);
    if (status == EK_OK)
        status = crc_at(joined, at + piece.size - span, span, &tail);
    if (status != EK_OK)
        return status;
    return head == piece.head_crc && tail == piece.tail_crc ? EK_OK : EK_EXIST_ERROR;
}

// A growing array of .gzi entries.
struct Entries {
    gz::GziEntry *data = nullptr;
    size_t count = 0;
    size_t capacity = 0;
    Entries() = default;
    Entries(const Entries &) = delete;
    Entries &operator=(const Entries &) = delete;
    ~Entries() { std::free(data); }

    [[nodiscard]] bool add(gz::GziEntry entry) {
        if (count == capacity) {
            const size_t more = capacity == 0 ? 256 : capacity * 2;
            void *grown = std::realloc(data, more * sizeof(gz::GziEntry));
            if (grown == nullptr)
                return false;
            data = static_cast<gz::GziEntry *>(grown);
            capacity = more;
        }
        data[count++] = entry;
        return true;
    }
};

// Adds the piece's .gzi entries, shifted to where the piece lies in the
// joined file, after its first member, which the piece's .gzi leaves implied
// (and the joined one too for the first piece).
[[nodiscard]] int32_t join_gzi(ek_stream *source, const gz::Index &piece, uint64_t in_at,
                               uint64_t out_at, Entries &joined) {
    Bytes file;
    int32_t status = read_whole(source, file);
    if (status != EK_OK)
        return status;
    gz::GziEntry *entries = nullptr;
    size_t count = 0;
    status = gz::parse_gzi_file(file.data, file.size, &entries, &count);
    if (status != EK_OK)
        return status;
    if (in_at != 0 && !joined.add({in_at, out_at}))
        status = EK_MEM_ERROR;
    for (size_t i = 0; status == EK_OK && i < count; i++) {
        if (entries[i].in >= piece.file.size || entries[i].out > piece.uncompressed_size)
            status = EK_DATA_ERROR;
        else if (!joined.add({entries[i].in + in_at, entries[i].out + out_at}))
            status = EK_MEM_ERROR;
    }
    std::free(entries);
    return status;
}

// Appends the points of one piece, which lies at in_at in the joined file
// and whose data starts at out_at.
[[nodiscard]] int32_t add_piece(gz::Index &joined, const gz::Index &piece, uint64_t in_at,
                                uint64_t out_at) {
    for (size_t i = 0; i < piece.count(); i++) {
        gz::Point p = piece.point(i);
        p.in += in_at;
        p.out += out_at;
        // The point of an empty piece before this one starts no data: this
        // piece's first point takes its place.
        if (joined.count() > 0 && joined.point(joined.count() - 1).out == p.out)
            joined.drop_last();
        if (!joined.add_point_compressed(p, piece.windows() + piece.point(i).window_at))
            return EK_MEM_ERROR;
    }
    return EK_OK;
}

}  // namespace

int32_t ek_gzindex_join(ek_stream *const *indexes, ek_stream *const *gzis, int32_t count,
                        ek_stream *joined, ek_stream *target, ek_stream *gzi_target) {
    if (indexes == nullptr || joined == nullptr || target == nullptr || count < 1 ||
        count > EK_GZINDEX_JOIN_MAX_PIECES || (gzis == nullptr) != (gzi_target == nullptr))
        return EK_PARAM_ERROR;
    for (int32_t i = 0; i < count; i++) {
        if (indexes[i] == nullptr || (gzis != nullptr && gzis[i] == nullptr))
            return EK_PARAM_ERROR;
    }
    const int64_t size =
        ek_stream_seek(joined, 0, EK_SEEK_END) == EK_OK ? ek_stream_tell(joined) : -1;
    if (size < 0)
        return EK_SEEK_ERROR;

    gz::Index index;
    Entries entries;
    uint64_t in_at = 0;
    uint64_t out_at = 0;
    for (int32_t i = 0; i < count; i++) {
        Bytes file;
        int32_t status = read_whole(indexes[i], file);
        gz::Index piece;
        if (status == EK_OK)
            status = gz::is_index_file(file.data, file.size)
                         ? gz::parse_index_file(file.data, file.size, piece)
                         : EK_DATA_ERROR;
        if (status == EK_OK && (!piece.complete || piece.count() == 0))
            status = EK_DATA_ERROR;
        if (status != EK_OK)
            return status;
        if (piece.file.size > static_cast<uint64_t>(size) - in_at)
            return EK_EXIST_ERROR;
        if (piece.uncompressed_size > UINT64_MAX / 2 - out_at)
            return EK_DATA_ERROR;
        status = check_piece(joined, in_at, piece.file);
        if (status == EK_OK)
            status = add_piece(index, piece, in_at, out_at);
        if (status == EK_OK && gzis != nullptr)
            status = join_gzi(gzis[i], piece, in_at, out_at, entries);
        if (status != EK_OK)
            return status;
        index.spacing = i == 0 ? piece.spacing : std::max(index.spacing, piece.spacing);
        in_at += piece.file.size;
        out_at += piece.uncompressed_size;
    }
    if (in_at != static_cast<uint64_t>(size))
        return EK_EXIST_ERROR;
    // Empty pieces at the end start no data: the last span runs to the end.
    while (index.count() > 1 && index.point(index.count() - 1).out == out_at)
        index.drop_last();

    const gz::Point last = index.point(index.count() - 1);
    index.file.size = in_at;
    index_finish(index, out_at, last.span_crc, (last.flags & gz::kSpanCrcKnown) != 0);
    int32_t status = gz::read_fingerprint(joined, in_at, &index.file);
    if (status != EK_OK)
        return status;
    index.fingerprinted = true;
    if (!gz::index_is_consistent(index))
        return EK_DATA_ERROR;
    status = gz::write_index_file(index, target);
    if (status == EK_OK && gzi_target != nullptr)
        status = gz::write_gzi_file(entries.data, entries.count, gzi_target);
    return status;
}
