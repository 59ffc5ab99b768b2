// Index files refused and data changed behind the index: a corrupt,
// truncated, foreign or future-version index, or one of a file that differs
// at one end only, is refused at import and the stream reads on without it;
// a span or member whose bytes changed is reported; export takes no more of
// a read than it asked for. Also the statuses of open, properties, damaged
// gzip files and the header CRC.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../zlib/zlib_test_util.h"
#include "gzindex_support.h"

namespace {

using ek_test::Base;
using ek_test::BaseKind;
using ek_test::Bytes;
using ek_test::GzIndex;
using ek_test::MemStream;
using ek_test::run;

// A gzip file of plain made by `command` (reading the plain file on stdin).
Bytes gzip_of(const ek_test::TempDir &dir, const Bytes &plain, const std::string &command) {
    ek_test::write_file(dir.file("plain"), plain);
    EXPECT_EQ(run(command + " < '" + dir.file("plain") + "' > '" + dir.file("out.gz") + "'"), 0);
    return ek_test::read_file(dir.file("out.gz"));
}

// Lines that compress well.
Bytes lines(size_t size, int seed) {
    std::string text;
    for (int i = 0; text.size() < size; i++)
        text += "line " + std::to_string(i * seed) + " of the index test\n";
    return Bytes(text.begin(), text.begin() + static_cast<ptrdiff_t>(size));
}

// A gzip member of plain made by zlib at level 6 with the given strategy,
// with the given header or zlib's own.
Bytes zlib_gzip(const Bytes &plain, int strategy, gz_header *header = nullptr) {
    Bytes gz(compressBound(static_cast<uLong>(plain.size())) + 1024);
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, 31, 8, strategy), Z_OK);
    if (header != nullptr) {
        EXPECT_EQ(deflateSetHeader(&zs, header), Z_OK);
    }
    zs.next_in = const_cast<Bytef *>(plain.data());
    zs.avail_in = static_cast<uInt>(plain.size());
    zs.next_out = gz.data();
    zs.avail_out = static_cast<uInt>(gz.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    gz.resize(zs.total_out);
    deflateEnd(&zs);
    return gz;
}

// Sets the CRC-32 at the end of an index file of the library's format.
void reseal(Bytes &index) {
    const auto crc =
        static_cast<uint32_t>(crc32(0, index.data(), static_cast<uInt>(index.size() - 4)));
    for (int i = 0; i < 4; i++)
        index[index.size() - 4 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
}

TEST(GzIndexFile, CorruptTruncatedForeignAndFutureIndexesAreRefused) {
    ek_test::TempDir dir;
    const Bytes plain = ek_test::sample_bytes(200 * 1024, 3);
    MemStream base(gzip_of(dir, plain, "gzip -c"));
    GzIndex g(base.handle());
    const Bytes index = g.exported();
    ASSERT_GE(ek_test::point_offsets(index).size(), 3u);
    ASSERT_LT(index.size(), 40000u) << "keep the loops below short";

    for (size_t i = 0; i < index.size(); i++) {
        Bytes flipped = index;
        flipped[i] ^= 0x20;
        const int32_t status = g.import(flipped);
        EXPECT_TRUE(status == EK_DATA_ERROR || status == EK_SUPPORT_ERROR)
            << "byte " << i << " flipped: " << status;
    }
    for (size_t n = 0; n < index.size(); n++) {
        const int32_t status =
            g.import(Bytes(index.begin(), index.begin() + static_cast<ptrdiff_t>(n)));
        EXPECT_EQ(status, EK_DATA_ERROR) << "cut to " << n << " bytes";
    }
    Bytes future = index;
    future[8] = 2;
    reseal(future);
    EXPECT_EQ(g.import(future), EK_SUPPORT_ERROR);

    // Another file of the same compressed size (stored blocks of other
    // bytes), and one of another size.
    const Bytes noise_a = ek_test::sample_bytes(300 * 1024, 1, ek_test::Sample::noise);
    const Bytes noise_b = ek_test::sample_bytes(300 * 1024, 2, ek_test::Sample::noise);
    MemStream base_a(gzip_of(dir, noise_a, "gzip -c"));
    MemStream base_b(gzip_of(dir, noise_b, "gzip -c"));
    ASSERT_EQ(base_a.data.size(), base_b.data.size());
    GzIndex a(base_a.handle());
    GzIndex b(base_b.handle());
    EXPECT_EQ(b.import(a.exported()), EK_EXIST_ERROR);
    EXPECT_EQ(g.import(a.exported()), EK_EXIST_ERROR);
    EXPECT_EQ(g.import(a.exported(EK_GZINDEX_FORMAT_INDEXED_GZIP)), EK_EXIST_ERROR);
    EXPECT_EQ(g.import(Bytes{'n', 'o', 't'}), EK_DATA_ERROR);

    // None of that touched the stream: it reads on, and its index is whole.
    ASSERT_EQ(ek_stream_seek(g.get(), 0, EK_SEEK_SET), EK_OK);
    EXPECT_EQ(g.read(SIZE_MAX), plain);
    EXPECT_EQ(g.exported(), index);
    EXPECT_EQ(b.read(SIZE_MAX), noise_b);
}

// Files of the same size that differ from the indexed one only within its
// first or only within its last 64 KiB: each is seen by one half of the
// fingerprint alone, and the index is refused. The end: two plain bytes
// swapped near the end, Huffman-coded without matches, so that the bits
// there and the trailer change and nothing before. (Not stored blocks:
// there, a change to the last 64 KiB of the data and the change it makes to
// the trailer's CRC-32 cancel out in the tail's CRC-32.)
TEST(GzIndexFile, IndexOfAFileDifferingOnlyAtOneEndIsRefused) {
    const Bytes plain = lines(400 * 1024, 3);
    const Bytes gz = zlib_gzip(plain, Z_HUFFMAN_ONLY);
    ASSERT_GT(gz.size(), 3 * 65536u);
    MemStream base(gz);
    const Bytes index = GzIndex(base.handle()).exported();

    gz_header dated{};
    dated.time = 1234567890;
    dated.os = gz[9];
    Bytes swapped = plain;
    size_t at = plain.size() - 100;
    while (swapped[at] == swapped[at + 1])
        at++;
    std::swap(swapped[at], swapped[at + 1]);
    struct Other {
        const char *name;
        Bytes plain;
        Bytes gz;
    };
    const Other others[] = {
        {"another time in the header", plain, zlib_gzip(plain, Z_HUFFMAN_ONLY, &dated)},
        {"two bytes swapped near the end", swapped, zlib_gzip(swapped, Z_HUFFMAN_ONLY)},
    };
    for (const Other &o : others) {
        SCOPED_TRACE(o.name);
        ASSERT_EQ(o.gz.size(), gz.size());
        const auto first = static_cast<size_t>(
            std::mismatch(gz.begin(), gz.end(), o.gz.begin()).first - gz.begin());
        const auto last =
            gz.size() -
            static_cast<size_t>(std::mismatch(gz.rbegin(), gz.rend(), o.gz.rbegin()).first -
                                gz.rbegin());
        ASSERT_LT(first, last) << "the files differ";
        EXPECT_TRUE(last <= 65536 || first >= gz.size() - 65536) << first << " to " << last;

        MemStream other_base(o.gz);
        GzIndex g(other_base.handle());
        EXPECT_EQ(g.import(index), EK_EXIST_ERROR);
        EXPECT_EQ(g.read(SIZE_MAX), o.plain);
    }
}

TEST(GzIndexFile, ChangedDataIsReportedByTheSpanAndTheMemberChecks) {
    ek_test::TempDir dir;
    // Stored blocks: a changed byte leaves the deflate data valid, so only
    // the checksums can tell.
    const Bytes plain = ek_test::sample_bytes(1 << 20, 41);
    const Bytes gz = gzip_of(dir, plain, "pigz -0 -c");
    Bytes index;
    {
        MemStream base(gz);
        GzIndex g(base.handle());
        index = g.exported();
    }
    Bytes changed = gz;
    changed[changed.size() / 2] ^= 1;  // outside the fingerprint's first and last 64 KiB
    const std::vector<uint64_t> points = ek_test::point_offsets(index);
    ASSERT_GE(points.size(), 8u);

    MemStream base(changed);
    GzIndex g(base.handle());
    ASSERT_EQ(g.import(index), EK_OK);
    int32_t status = EK_OK;
    g.read(SIZE_MAX, &status);
    EXPECT_EQ(status, EK_DATA_ERROR) << "read from the start through the index";
    int errors = 0;
    for (size_t i = 0; i + 1 < points.size(); i++) {
        ASSERT_EQ(ek_stream_seek(g.get(), static_cast<int64_t>(points[i]), EK_SEEK_SET), EK_OK);
        status = EK_OK;
        // Exactly the span: a byte of the next one would have that one
        // decoded and checked whole before it is handed out.
        g.read(points[i + 1] - points[i], &status);
        if (status != EK_OK) {
            EXPECT_EQ(status, EK_DATA_ERROR);
            errors++;
        }
    }
    EXPECT_EQ(errors, 1) << "exactly the span that holds the changed byte";

    MemStream plain_base(changed);
    GzIndex fresh(plain_base.handle());
    status = EK_OK;
    fresh.read(SIZE_MAX, &status);
    EXPECT_EQ(status, EK_DATA_ERROR) << "the member's CRC-32, without an index";
}

TEST(GzIndexStream, OpenPropertiesAndDamagedFiles) {
    ek_test::TempDir dir;
    const Bytes plain = lines(100 * 1024, 7);
    const Bytes gz = gzip_of(dir, plain, "gzip -c");

    ek_stream *s = ek_stream_gzindex_create(nullptr);
    ASSERT_NE(s, nullptr);
    int64_t value = 0;
    EXPECT_EQ(ek_stream_gzindex_get_prop_int64(s, EK_STREAM_PROP_INDEX_SPACING, &value), EK_OK);
    EXPECT_EQ(value, EK_STREAM_GZINDEX_DEFAULT_SPACING);
    const int64_t spacings[] = {EK_STREAM_GZINDEX_MIN_SPACING - 1,
                                int64_t{EK_STREAM_GZINDEX_MAX_SPACING} + 1, -1};
    for (const int64_t bad : spacings)
        EXPECT_EQ(ek_stream_gzindex_set_prop_int64(s, EK_STREAM_PROP_INDEX_SPACING, bad),
                  EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_gzindex_set_prop_int64(s, EK_STREAM_PROP_TOTAL_IN, 1), EK_EXIST_ERROR);
    EXPECT_EQ(ek_stream_gzindex_open(s, nullptr, EK_OPEN_MODE_READ), EK_OPEN_ERROR) << "no base";

    // A base that cannot seek.
    MemStream unseekable(gz);
    ek_stream_vtbl no_seek = *MemStream::vtbl();
    no_seek.seek = nullptr;
    unseekable.stream.vtbl = &no_seek;
    ek_stream_set_base(s, unseekable.handle());
    EXPECT_EQ(ek_stream_gzindex_open(s, nullptr, EK_OPEN_MODE_READ), EK_OPEN_ERROR);

    MemStream base(gz);
    ek_stream_set_base(s, base.handle());
    EXPECT_EQ(ek_stream_gzindex_open(s, nullptr, EK_OPEN_MODE_WRITE), EK_OPEN_ERROR);
    ASSERT_EQ(ek_stream_gzindex_open(s, nullptr, EK_OPEN_MODE_READ), EK_OK);
    EXPECT_EQ(ek_stream_gzindex_open(s, nullptr, EK_OPEN_MODE_READ), EK_OPEN_ERROR);
    EXPECT_EQ(ek_stream_gzindex_set_prop_int64(s, EK_STREAM_PROP_INDEX_SPACING, 1 << 20),
              EK_PARAM_ERROR)
        << "spacing is set before open";
    EXPECT_EQ(ek_stream_write(s, "x", 1), EK_WRITE_ERROR);
    EXPECT_EQ(ek_stream_gzindex_export(s, nullptr, EK_GZINDEX_FORMAT_EK), EK_PARAM_ERROR);
    MemStream target;
    EXPECT_EQ(ek_stream_gzindex_export(s, target.handle(), 7), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_gzindex_close(s), EK_OK);
    ek_stream_gzindex_delete(&s);
    EXPECT_EQ(s, nullptr);

    // Damaged files: cut inside a member, nothing at all, a bad header, and
    // bytes after the last member that begin none (ignored).
    struct Case {
        const char *name;
        Bytes bytes;
        int32_t status;
        size_t good;  // bytes read before the status
    };
    Bytes trailing = gz;
    trailing.insert(trailing.end(), {0, 0, 0, 'x'});
    Bytes bad_method = gz;
    bad_method[2] = 7;
    const std::vector<Case> cases = {
        {"cut", Bytes(gz.begin(), gz.end() - 20), EK_BUF_ERROR, 0},
        {"cut trailer", Bytes(gz.begin(), gz.end() - 3), EK_BUF_ERROR, plain.size()},
        {"empty", {}, EK_BUF_ERROR, 0},
        {"not gzip", Bytes(100, 'a'), EK_DATA_ERROR, 0},
        {"bad method", bad_method, EK_DATA_ERROR, 0},
        {"trailing", trailing, EK_OK, plain.size()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemStream damaged(c.bytes);
        GzIndex g(damaged.handle());
        int32_t status = EK_OK;
        const Bytes got = g.read(SIZE_MAX, &status);
        EXPECT_EQ(status, c.status);
        if (c.good > 0) {
            EXPECT_EQ(got.size(), c.good);
        }
        EXPECT_TRUE(std::equal(got.begin(), got.end(), plain.begin()));
        if (c.status != EK_OK) {
            uint8_t byte = 0;
            EXPECT_EQ(ek_stream_read(g.get(), &byte, 1), c.status) << "it stays";
        }
    }
}

// A read that hands over what the memory stream has but reports 100 bytes
// more than that.
int32_t overclaiming_read(ek_stream *stream, void *buffer, int32_t size) {
    const int32_t got = MemStream::read_fn(stream, buffer, size);
    return got > 0 ? got + 100 : got;
}

// Export reads the fingerprint from the base: a base that reports more
// bytes than it was asked for has no more than the buffer looked at, and
// the index written is the right one or none.
TEST(GzIndexFile, ExportTakesNoMoreThanItAskedOfTheBase) {
    ek_test::TempDir dir;
    // Within one read of the fingerprint, and across several at each end.
    for (const size_t size : {size_t{3000}, size_t{300 * 1024}}) {
        SCOPED_TRACE(size);
        const Bytes plain = ek_test::sample_bytes(size, 9, ek_test::Sample::noise);
        const Bytes gz = gzip_of(dir, plain, "gzip -c");
        MemStream honest(gz);
        const Bytes expected = GzIndex(honest.handle()).exported();

        MemStream base(gz);
        GzIndex g(base.handle());
        ASSERT_EQ(g.read(SIZE_MAX), plain) << "the index is complete before the base lies";
        ek_stream_vtbl lying = *MemStream::vtbl();
        lying.read = overclaiming_read;
        base.stream.vtbl = &lying;
        MemStream target;
        const int32_t status =
            ek_stream_gzindex_export(g.get(), target.handle(), EK_GZINDEX_FORMAT_EK);
        if (status == EK_OK) {
            EXPECT_EQ(target.data, expected);
        } else {
            EXPECT_LT(status, 0);
        }
    }
}

// gzip members made by zlib with a header CRC (FHCRC) after a name and a
// comment: read whole when it holds, refused with EK_DATA_ERROR when either
// of its bytes is wrong, by the seekable reader as by the deflate stream.
TEST(GzIndexStream, HeaderCrcIsCheckedLikeTheDeflateStreamChecksIt) {
    const Bytes plain = lines(100 * 1024, 5);
    char name[] = "header.txt";
    char comment[] = "a header with its CRC";
    gz_header header{};
    header.name = reinterpret_cast<Bytef *>(name);
    header.comment = reinterpret_cast<Bytef *>(comment);
    header.hcrc = 1;
    header.os = 3;
    const Bytes gz = zlib_gzip(plain, Z_DEFAULT_STRATEGY, &header);
    ASSERT_EQ(gz[3] & 0x02, 0x02);
    // The header CRC's two bytes follow the fixed ten, the name and the comment.
    const size_t at = 10 + sizeof name + sizeof comment;
    const auto header_crc = static_cast<uint32_t>(crc32(0, gz.data(), static_cast<uInt>(at)));
    ASSERT_EQ(gz[at] | gz[at + 1] << 8, header_crc & 0xFFFF);

    struct Case {
        const char *name;
        size_t flip;  // the byte changed; SIZE_MAX none
        int32_t status;
    };
    for (const Case &c : {Case{"right", SIZE_MAX, EK_OK}, Case{"low byte wrong", at, EK_DATA_ERROR},
                          Case{"high byte wrong", at + 1, EK_DATA_ERROR}}) {
        SCOPED_TRACE(c.name);
        Bytes member = gz;
        if (c.flip != SIZE_MAX)
            member[c.flip] ^= 0x10;

        MemStream base(member);
        GzIndex g(base.handle());
        int32_t status = EK_OK;
        const Bytes got = g.read(SIZE_MAX, &status);
        EXPECT_EQ(status, c.status) << "seekable reader";
        EXPECT_EQ(got, c.status == EK_OK ? plain : Bytes{});

        ek_test::ZlibStream z(31);
        MemStream zbase(member);
        ek_stream_set_base(z.get(), zbase.handle());
        ASSERT_EQ(ek_stream_zlib_open(z.get(), nullptr, EK_OPEN_MODE_READ), EK_OK);
        Bytes inflated;
        uint8_t buffer[16384];
        int32_t n = 0;
        while ((n = ek_stream_read(z.get(), buffer, sizeof buffer)) > 0)
            inflated.insert(inflated.end(), buffer, buffer + n);
        EXPECT_EQ(n < 0 ? n : EK_OK, c.status) << "deflate stream";
        EXPECT_EQ(inflated, c.status == EK_OK ? plain : Bytes{});
        ek_stream_zlib_close(z.get());
    }
}

}  // namespace

namespace {

// What a progress callback saw, and after how many calls it cancels.
struct Progress {
    std::vector<int64_t> done;
    std::vector<int64_t> total;
    size_t cancel_at = SIZE_MAX;  // the call (counting from 1) that returns 1
    static int32_t call(void *context, int64_t done, int64_t total) {
        auto *p = static_cast<Progress *>(context);
        p->done.push_back(done);
        p->total.push_back(total);
        return p->done.size() >= p->cancel_at ? 1 : 0;
    }
};

// Build, export and import report their progress every few MiB and stop
// with a status of their own when the callback asks; a stopped build or
// import leaves a stream that works.
TEST(GzIndexProgress, LongCallsReportAndCancel) {
    ek_test::TempDir dir;
    const Bytes plain = ek_test::sample_bytes(14 << 20, 5, ek_test::Sample::noise);
    MemStream base(gzip_of(dir, plain, "gzip -1 -c"));
    const auto size = static_cast<int64_t>(base.data.size());
    GzIndex g(base.handle());

    Progress cancel;
    cancel.cancel_at = 1;
    ASSERT_EQ(ek_stream_gzindex_set_progress(g.get(), Progress::call, &cancel), EK_OK);
    EXPECT_EQ(ek_stream_gzindex_build(g.get()), EK_CANCEL_ERROR);
    EXPECT_EQ(g.prop(EK_STREAM_PROP_UNCOMPRESSED_SIZE), -1);
    MemStream nowhere;
    EXPECT_EQ(ek_stream_gzindex_export(g.get(), nowhere.handle(), EK_GZINDEX_FORMAT_EK),
              EK_CANCEL_ERROR);

    Progress seen;
    ASSERT_EQ(ek_stream_gzindex_set_progress(g.get(), Progress::call, &seen), EK_OK);
    ASSERT_EQ(ek_stream_gzindex_build(g.get()), EK_OK);
    ASSERT_GE(seen.done.size(), 2u);
    for (size_t i = 0; i < seen.done.size(); i++) {
        EXPECT_EQ(seen.total[i], size);
        EXPECT_LE(seen.done[i], size);
        if (i > 0) {
            EXPECT_GE(seen.done[i] - seen.done[i - 1], EK_GZINDEX_PROGRESS_STEP);
        }
    }
    // Reads never call it.
    const size_t calls = seen.done.size();
    EXPECT_EQ(g.read_at(5 << 20, 1000),
              Bytes(plain.begin() + (5 << 20), plain.begin() + (5 << 20) + 1000));
    EXPECT_EQ(seen.done.size(), calls);

    const Bytes index = g.exported();
    ASSERT_GT(index.size(), static_cast<size_t>(EK_GZINDEX_PROGRESS_STEP));
    GzIndex fresh(base.handle());
    Progress stop;
    stop.cancel_at = 1;
    ASSERT_EQ(ek_stream_gzindex_set_progress(fresh.get(), Progress::call, &stop), EK_OK);
    EXPECT_EQ(fresh.import(index), EK_CANCEL_ERROR);
    EXPECT_EQ(stop.total.at(0), -1);
    EXPECT_EQ(fresh.prop(EK_STREAM_PROP_INDEX_POINTS), 0);
    ASSERT_EQ(ek_stream_gzindex_set_progress(fresh.get(), nullptr, nullptr), EK_OK);
    ASSERT_EQ(fresh.import(index), EK_OK);
    EXPECT_EQ(fresh.read_at(9 << 20, 1000),
              Bytes(plain.begin() + (9 << 20), plain.begin() + (9 << 20) + 1000));
    EXPECT_EQ(ek_stream_gzindex_set_progress(nullptr, nullptr, nullptr), EK_PARAM_ERROR);
}

}  // namespace
