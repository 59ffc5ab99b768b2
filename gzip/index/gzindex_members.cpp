// gzip member headers, and the index of a BGZF file from its chain of member
// sizes (see gzindex_members.h).

#include "gzindex_members.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace ek::gzindex {
namespace {

// The gzip header (RFC 1952): magic, method, flags, then mtime, xfl, os.
constexpr uint8_t kMagic1 = 0x1f;
constexpr uint8_t kMagic2 = 0x8b;
constexpr uint8_t kMethodDeflate = 8;
constexpr size_t kFixedSize = 10;
constexpr uint8_t kFlagHcrc = 0x02;
constexpr uint8_t kFlagExtra = 0x04;
constexpr uint8_t kFlagName = 0x08;
constexpr uint8_t kFlagComment = 0x10;
constexpr uint8_t kFlagReserved = 0xE0;
// An extra subfield: two identifier bytes and a two-byte length.
constexpr size_t kSubfieldHead = 4;
// The trailer: CRC-32, then ISIZE.
constexpr size_t kTrailerSize = 8;
constexpr size_t kIsizeSize = 4;
// The file is read in pieces this big.
constexpr size_t kPiece = size_t{1} << 20;
// A member without a BC size ends where the next gzip header begins: at
// most this far on (compressed bytes, and its ISIZE), so that a span of it
// fits one slot of the read-ahead; a longer member ends the chain.
constexpr uint64_t kMaxScanned = uint64_t{16} << 20;
// The bytes looked at in one step of that search, and the most of a
// header's bytes looked at past a candidate start.
constexpr size_t kScanStep = 256 * 1024;
constexpr size_t kHeaderLook = 64 * 1024;
// The least a member's deflate data takes (an empty fixed block).
constexpr uint64_t kMinData = 2;
// XFL values and the largest OS value (other than 255, unknown) that
// writers put in a header: a candidate member start must have them.
constexpr uint8_t kOsLast = 13;
constexpr uint8_t kOsUnknown = 255;

// The file's bytes read ahead in large pieces, for offsets that only grow.
class Ahead {
  public:
    explicit Ahead(ek_stream *base) : base_(base) {}
    ~Ahead() { std::free(buffer_); }
    Ahead(const Ahead &) = delete;
    Ahead &operator=(const Ahead &) = delete;

    [[nodiscard]] const uint8_t *at(uint64_t offset) const { return buffer_ + (offset - start_); }

    // Makes `want` bytes from `from` (at least start_) held, or as many as
    // the file has: the count held from there, or a negative status.
    [[nodiscard]] int64_t hold(uint64_t from, size_t want) {
        if (buffer_ == nullptr) {
            buffer_ = static_cast<uint8_t *>(std::malloc(kPiece));
            if (buffer_ == nullptr)
                return EK_MEM_ERROR;
            const int32_t sought = ek_stream_seek(base_, 0, EK_SEEK_SET);
            if (sought != EK_OK)
                return sought;
        }
        if (from + want > start_ + len_ && !ended_) {
            const size_t keep =
                start_ + len_ > from ? static_cast<size_t>(start_ + len_ - from) : 0;
            std::memmove(buffer_, buffer_ + (len_ - keep), keep);
            start_ = from;
            len_ = keep;
            while (len_ < want && !ended_) {
                const int32_t got =
                    read_base_some(base_, buffer_ + len_, static_cast<int32_t>(kPiece - len_));
                if (got < 0)
                    return got;
                if (got == 0)
                    ended_ = true;
                len_ += static_cast<size_t>(got);
            }
        }
        return static_cast<int64_t>(start_ + len_ - from);
    }

  private:
    ek_stream *base_;
    uint8_t *buffer_ = nullptr;
    uint64_t start_ = 0;  // file offset of buffer_[0]
    size_t len_ = 0;
    bool ended_ = false;
};

// Finds the BC subfield among the `len` bytes of an extra field.
[[nodiscard]] int64_t bgzf_length(const uint8_t *extra, size_t len) {
    size_t at = 0;
    while (len - at >= kSubfieldHead) {
        const size_t sub_len = static_cast<size_t>(get_le(extra + at + 2, 2));
        if (sub_len > len - at - kSubfieldHead)
            return -1;  // a subfield list that does not add up holds no size
        if (extra[at] == kBgzfId1 && extra[at + 1] == kBgzfId2 && sub_len == kBgzfSubfieldLen)
            return static_cast<int64_t>(get_le(extra + at + kSubfieldHead, 2)) + 1;
        at += kSubfieldHead + sub_len;
    }
    return -1;
}

// A member found without a BC size: its length and ISIZE.
struct Scanned {
    uint64_t length = 0;
    uint64_t isize = 0;
};

// Whether a header found by searching looks like one a writer made.
[[nodiscard]] bool plausible(const uint8_t *header) {
    const uint8_t xfl = header[8];
    const uint8_t os = header[9];
    return (xfl == 0 || xfl == 2 || xfl == 4) && (os <= kOsLast || os == kOsUnknown);
}

// The member at `member` (header `header_len` bytes) has no BC size: it
// ends at the next byte from which a plausible gzip header parses (a
// candidate, which only decoding confirms), or at the end of the file.
// EK_OK with *found set; kNotChain when it would run past kMaxScanned;
// the base's failure.
[[nodiscard]] int32_t scan_member(Ahead &ahead, uint64_t member, size_t header_len, uint64_t size,
                                  Scanned *found) {
    uint64_t pos = member + header_len + kMinData + kTrailerSize;
    const uint64_t limit = size - member > kMaxScanned ? member + kMaxScanned : size;
    while (pos < limit) {
        const uint64_t step = limit - pos < kScanStep ? limit - pos : kScanStep;
        const uint64_t from = pos - kTrailerSize;
        const uint64_t want = step + kTrailerSize + kHeaderLook;
        const int64_t held =
            ahead.hold(from, static_cast<size_t>(size - from < want ? size - from : want));
        if (held < 0)
            return static_cast<int32_t>(held);
        const auto avail = static_cast<uint64_t>(held);
        const uint8_t *base = ahead.at(from);
        const uint64_t end = pos + step < from + avail ? pos + step : from + avail;
        for (uint64_t c = pos; c < end;) {
            const void *hit = std::memchr(base + (c - from), kMagic1, static_cast<size_t>(end - c));
            if (hit == nullptr)
                break;
            c = from + static_cast<uint64_t>(static_cast<const uint8_t *>(hit) - base);
            MemberHeader header;
            const size_t look = static_cast<size_t>(from + avail - c);
            if (parse_member_header(base + (c - from), look, &header) == EK_OK &&
                plausible(base + (c - from))) {
                found->length = c - member;
                found->isize = get_le(base + (c - from) - kIsizeSize, 4);
                return EK_OK;
            }
            c++;
        }
        pos += step;
    }
    if (limit < size)
        return kNotChain;
    // The last member: its ISIZE ends the file.
    const int64_t held = ahead.hold(size - kIsizeSize, kIsizeSize);
    if (held < static_cast<int64_t>(kIsizeSize))
        return held < 0 ? static_cast<int32_t>(held) : kNotChain;
    found->length = size - member;
    found->isize = get_le(ahead.at(size - kIsizeSize), 4);
    return EK_OK;
}

}  // namespace

bool is_bgzf_end(const uint8_t *data, size_t size) {
    return size == sizeof kBgzfEnd && std::memcmp(data, kBgzfEnd, size) == 0;
}

int32_t parse_member_header(const uint8_t *data, size_t size, MemberHeader *out) {
    const uint8_t expected[3] = {kMagic1, kMagic2, kMethodDeflate};
    for (size_t i = 0; i < 3 && i < size; i++)
        if (data[i] != expected[i])
            return EK_DATA_ERROR;
    if (size < kFixedSize)
        return kHeaderShort;
    const uint8_t flags = data[3];
    if ((flags & kFlagReserved) != 0)
        return EK_DATA_ERROR;
    MemberHeader header;
    size_t at = kFixedSize;
    if ((flags & kFlagExtra) != 0) {
        if (size - at < 2)
            return kHeaderShort;
        const auto xlen = static_cast<size_t>(get_le(data + at, 2));
        if (size - at - 2 < xlen)
            return kHeaderShort;
        header.bgzf_length = bgzf_length(data + at + 2, xlen);
        at += 2 + xlen;
    }
    const uint8_t strings[2] = {kFlagName, kFlagComment};
    for (const uint8_t flag : strings) {
        if ((flags & flag) == 0)
            continue;
        const void *zero = std::memchr(data + at, 0, size - at);
        if (zero == nullptr)
            return kHeaderShort;
        at = static_cast<size_t>(static_cast<const uint8_t *>(zero) - data) + 1;
    }
    if ((flags & kFlagHcrc) != 0) {
        if (size - at < 2)
            return kHeaderShort;
        const auto crc = static_cast<uint32_t>(crc32(0, data, static_cast<uInt>(at)));
        if (get_le(data + at, 2) != (crc & 0xFFFF))
            return EK_DATA_ERROR;
        at += 2;
    }
    header.length = at;
    *out = header;
    return EK_OK;
}

int32_t index_member_chain(ek_stream *base, const GziEntry *gzi, size_t gzi_count, Index &index) {
    const uint64_t size = index.file.size;
    const int32_t broken = gzi != nullptr ? EK_DATA_ERROR : kNotChain;
    index.clear();
    Ahead ahead(base);
    uint64_t member = 0;  // where the member begins
    uint64_t out = 0;     // its uncompressed offset
    uint64_t before = 0;  // the uncompressed offset of the member before it
    uint64_t last_point = 0;
    size_t entry = 0;
    uint64_t members = 0;
    uint64_t unsized = 0;  // members without a BC size
    int32_t status = EK_OK;
    while (status == EK_OK && member < size) {
        const uint64_t room = size - member < kBgzfMaxMember ? size - member : kBgzfMaxMember;
        const int64_t held = ahead.hold(member, static_cast<size_t>(room));
        if (held < 0) {
            status = static_cast<int32_t>(held);
            break;
        }
        const uint64_t have =
            static_cast<uint64_t>(held) < room ? static_cast<uint64_t>(held) : room;
        MemberHeader header;
        const uint8_t *bytes = ahead.at(member);
        if (parse_member_header(bytes, static_cast<size_t>(have), &header) != EK_OK) {
            status = broken;
            break;
        }
        uint64_t length = 0;
        uint64_t isize = 0;
        if (header.bgzf_length >= 0) {
            length = static_cast<uint64_t>(header.bgzf_length);
            if (length <= header.length + kTrailerSize || length > have) {
                status = broken;
                break;
            }
            isize = get_le(bytes + length - kIsizeSize, 4);
        } else {
            // Only the chain that no .gzi speaks for takes members without
            // a size, found by the header that follows them.
            Scanned found;
            status =
                gzi == nullptr ? scan_member(ahead, member, header.length, size, &found) : broken;
            if (status != EK_OK)
                break;
            length = found.length;
            isize = found.isize;
            unsized++;
            if (isize > kMaxScanned) {
                status = broken;
                break;
            }
        }
        if (isize > (length - header.length - kTrailerSize) * kMaxRatio) {
            status = broken;
            break;
        }
        members++;
        for (; entry < gzi_count && gzi[entry].in <= member; entry++)
            if (gzi[entry].in != member || gzi[entry].out != out)
                status = EK_DATA_ERROR;  // not a member start, or not at its offset
        // A point where a span should begin: never after an empty member,
        // whose end no decoding reaches when the span before ends.
        if (status == EK_OK &&
            (member == 0 || (out > before && out - last_point >= index.spacing))) {
            Point p;
            p.in = member + header.length;
            p.out = out;
            p.flags = kMemberStart;
            if (!index.add_point(p, nullptr))
                status = EK_MEM_ERROR;
            last_point = out;
        }
        before = out;
        out += isize;
        member += length;
    }
    // Entries past the last member, an empty file, or one member found
    // without a size (a single-member file: nothing to read in parallel).
    if (status == EK_OK &&
        (entry < gzi_count || index.count() == 0 || (unsized > 0 && members < 2)))
        status = broken;
    if (status != EK_OK) {
        index.clear();
        return status;
    }
    // A point at the end of the data (empty members last) starts no span.
    if (index.count() > 1 && index.point(index.count() - 1).out == out)
        index.drop_last();
    index_finish(index, out, 0, false);
    index.member_chain = true;
    if (!index_is_consistent(index)) {
        index.clear();
        return broken;
    }
    return EK_OK;
}

int32_t write_gzi_of_index(const Index &index, ek_stream *base, ek_stream *target) {
    const size_t count = index.count() > 0 ? index.count() - 1 : 0;
    auto *entries =
        static_cast<GziEntry *>(std::malloc((count > 0 ? count : 1) * sizeof(GziEntry)));
    if (entries == nullptr)
        return EK_MEM_ERROR;
    int32_t status = EK_OK;
    for (size_t i = 1; status == EK_OK && i < index.count(); i++) {
        const Point &p = index.point(i);
        if ((p.flags & kMemberStart) == 0 || p.in < kBgzfHeaderSize) {
            status = EK_SUPPORT_ERROR;
            break;
        }
        uint8_t header[kBgzfHeaderSize];
        const uint64_t at = p.in - kBgzfHeaderSize;
        status = ek_stream_seek(base, static_cast<int64_t>(at), EK_SEEK_SET);
        size_t got = 0;
        while (status == EK_OK && got < sizeof header) {
            const int32_t n =
                read_base_some(base, header + got, static_cast<int32_t>(sizeof header - got));
            if (n <= 0)
                status = n < 0 ? n : EK_SUPPORT_ERROR;
            else
                got += static_cast<size_t>(n);
        }
        MemberHeader parsed;
        if (status == EK_OK && (parse_member_header(header, sizeof header, &parsed) != EK_OK ||
                                parsed.length != kBgzfHeaderSize || parsed.bgzf_length < 0))
            status = EK_SUPPORT_ERROR;
        entries[i - 1] = GziEntry{at, p.out};
    }
    if (status == EK_OK)
        status = write_gzi_file(entries, count, target);
    std::free(entries);
    return status;
}

}  // namespace ek::gzindex
