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
constexpr uint8_t kBgzfId1 = 'B';
constexpr uint8_t kBgzfId2 = 'C';
constexpr uint64_t kBgzfSizeLen = 2;
// The trailer: CRC-32, then ISIZE.
constexpr size_t kTrailerSize = 8;
constexpr size_t kIsizeSize = 4;
// BSIZE is 16 bits: no member is longer.
constexpr size_t kMaxMember = 65536;
// The file is read in pieces this big.
constexpr size_t kPiece = size_t{1} << 20;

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
        if (extra[at] == kBgzfId1 && extra[at + 1] == kBgzfId2 && sub_len == kBgzfSizeLen)
            return static_cast<int64_t>(get_le(extra + at + kSubfieldHead, 2)) + 1;
        at += kSubfieldHead + sub_len;
    }
    return -1;
}

}  // namespace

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
    int32_t status = EK_OK;
    while (status == EK_OK && member < size) {
        const uint64_t room = size - member < kMaxMember ? size - member : kMaxMember;
        const int64_t held = ahead.hold(member, static_cast<size_t>(room));
        if (held < 0) {
            status = static_cast<int32_t>(held);
            break;
        }
        const uint64_t have =
            static_cast<uint64_t>(held) < room ? static_cast<uint64_t>(held) : room;
        MemberHeader header;
        const uint8_t *bytes = ahead.at(member);
        if (parse_member_header(bytes, static_cast<size_t>(have), &header) != EK_OK ||
            header.bgzf_length < 0 ||
            static_cast<uint64_t>(header.bgzf_length) <= header.length + kTrailerSize ||
            static_cast<uint64_t>(header.bgzf_length) > have) {
            status = broken;
            break;
        }
        const auto length = static_cast<uint64_t>(header.bgzf_length);
        const uint64_t isize = get_le(bytes + length - kIsizeSize, 4);
        if (isize > (length - header.length - kTrailerSize) * kMaxRatio) {
            status = broken;
            break;
        }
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
    if (status == EK_OK && (entry < gzi_count || index.count() == 0))
        status = broken;  // entries past the last member, or an empty file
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
