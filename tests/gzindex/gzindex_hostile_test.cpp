// Index files that lie and gzip files damaged behind their index: whatever
// an index claims, the reader hands out the file's true bytes or a clear
// status, never wrong bytes with success; it neither crashes nor hangs (each
// case runs in a child under an alarm), and its memory stays within the
// bound its header states whatever sizes an index claims.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "child_run.h"
#include "gzindex_support.h"

namespace {

using ek_test::Bytes;
using ek_test::GzIndex;
using ek_test::MemStream;

constexpr int kAlarmSeconds = 120;

uint64_t get64(const Bytes &b, size_t at, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; i--)
        v = v << 8 | b[at + static_cast<size_t>(i)];
    return v;
}
void put64(Bytes &b, size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; i++)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

Bytes raw_deflate(const Bytes &plain) {
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&zs, static_cast<uLong>(plain.size())));
    zs.next_in = const_cast<Bytef *>(plain.data());
    zs.avail_in = static_cast<uInt>(plain.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// An index file of either format taken apart into its header, points and
// windows, changed, and put together again (with its CRC where it has one).
struct IndexParts {
    bool peer = false;
    Bytes header;
    std::vector<Bytes> points;
    std::vector<Bytes> windows;  // one per point; empty for a point without one

    static IndexParts of(const Bytes &file) {
        IndexParts p;
        p.peer = file[0] == 'G';
        const size_t head = p.peer ? 35 : 64;
        const size_t point = p.peer ? 18 : 32;
        const uint64_t count = get64(file, p.peer ? 31 : 48, 4);
        p.header.assign(file.begin(), file.begin() + static_cast<ptrdiff_t>(head));
        size_t at = head + count * point;
        for (uint64_t i = 0; i < count; i++) {
            const size_t from = head + i * point;
            p.points.emplace_back(file.begin() + static_cast<ptrdiff_t>(from),
                                  file.begin() + static_cast<ptrdiff_t>(from + point));
            const size_t len =
                p.peer ? (file[from + 17] != 0 ? 32768 : 0) : get64(file, from + 20, 4);
            p.windows.emplace_back(file.begin() + static_cast<ptrdiff_t>(at),
                                   file.begin() + static_cast<ptrdiff_t>(at + len));
            at += len;
        }
        return p;
    }

    Bytes file() const {
        Bytes out = header;
        put64(out, peer ? 31 : 48, points.size(), 4);
        uint64_t windows_len = 0;
        for (const Bytes &w : windows)
            windows_len += w.size();
        if (!peer)
            put64(out, 56, windows_len, 8);
        for (const Bytes &p : points)
            out.insert(out.end(), p.begin(), p.end());
        for (const Bytes &w : windows)
            out.insert(out.end(), w.begin(), w.end());
        if (!peer) {
            const auto crc =
                static_cast<uint32_t>(crc32(0, out.data(), static_cast<uInt>(out.size())));
            out.resize(out.size() + 4);
            put64(out, out.size() - 4, crc, 4);
        }
        return out;
    }

    size_t size_at() const { return peer ? 15 : 32; }
    uint64_t out_of(size_t i) const { return get64(points[i], 8, 8); }
    void set_size(uint64_t size) { put64(header, size_at(), size, 8); }
    // A middle point with a window.
    size_t middle() const {
        for (size_t i = points.size() / 2; i < points.size(); i++)
            if (!windows[i].empty())
                return i;
        return 0;
    }
    void zero_window(size_t i) {
        if (peer) {
            windows[i].assign(32768, 0);
            return;
        }
        const auto raw = static_cast<size_t>(get64(points[i], 24, 4));
        windows[i] = raw_deflate(Bytes(raw, 0));
        put64(points[i], 20, windows[i].size(), 4);
    }
};

using ek_test::Outcome;

Outcome in_child(const std::function<int()> &body) {
    return ek_test::in_child(body, kAlarmSeconds);
}

// The child's verdicts.
constexpr int kRight = 0;       // the true bytes, or a clear status where one was allowed
constexpr int kWrong = 10;      // wrong bytes, or a short read, with success
constexpr int kNoStatus = 11;   // a lie that had to be reported was not
constexpr int kBadStatus = 12;  // a status that is not one of the clear ones

bool clear_status(int32_t s) {
    return s == EK_DATA_ERROR || s == EK_BUF_ERROR || s == EK_READ_ERROR;
}

// Reads the whole data from 0 through `g`: kRight when it is `plain` or it
// failed with a clear status (and failing was allowed).
int whole_read(GzIndex &g, const Bytes &plain, bool must_fail) {
    if (ek_stream_seek(g.get(), 0, EK_SEEK_SET) != EK_OK)
        return kBadStatus;
    int32_t status = EK_OK;
    const Bytes got = g.read(SIZE_MAX, &status, 70000);
    if (status != EK_OK)
        return clear_status(status) ? kRight : kBadStatus;
    if (got != plain)
        return kWrong;
    return must_fail ? kNoStatus : kRight;
}

// Reads at offsets spread over the data: each the true bytes or a clear
// status. `exact` false checks only that nothing is read past the end.
int random_reads(GzIndex &g, const Bytes &plain, bool exact) {
    ek_test::Rng rng(5);
    for (int i = 0; i < 24; i++) {
        const uint64_t at = rng.next() % plain.size();
        if (ek_stream_seek(g.get(), static_cast<int64_t>(at), EK_SEEK_SET) != EK_OK)
            continue;  // a seek the index refuses moves nothing
        int32_t status = EK_OK;
        const Bytes got = g.read(9000, &status);
        if (status != EK_OK && !clear_status(status))
            return kBadStatus;
        if (got.size() > plain.size() - at)
            return kWrong;
        if (exact && !got.empty() && std::memcmp(got.data(), plain.data() + at, got.size()) != 0)
            return kWrong;
    }
    return kRight;
}

struct Fixture {
    Bytes plain;
    Bytes gz;
    Bytes index[2];  // own format, indexed_gzip's
};

// Two members made by gzip, indexed at the smallest spacing.
const Fixture &fixture() {
    static const Fixture made = [] {
        Fixture f;
        ek_test::TempDir dir;
        f.plain = ek_test::sample_bytes(700 * 1024, 9);
        for (const auto &[from, to] : {std::pair<size_t, size_t>{0, 500 * 1024},
                                       std::pair<size_t, size_t>{500 * 1024, 700 * 1024}}) {
            ek_test::write_file(dir.file("part"),
                                Bytes(f.plain.begin() + static_cast<ptrdiff_t>(from),
                                      f.plain.begin() + static_cast<ptrdiff_t>(to)));
            EXPECT_EQ(ek_test::run("gzip -6 -c < '" + dir.file("part") + "' > '" +
                                   dir.file("part.gz") + "'"),
                      0);
            const Bytes member = ek_test::read_file(dir.file("part.gz"));
            f.gz.insert(f.gz.end(), member.begin(), member.end());
        }
        MemStream base(f.gz);
        GzIndex g(base.handle());
        f.index[0] = g.exported(EK_GZINDEX_FORMAT_EK);
        f.index[1] = g.exported(EK_GZINDEX_FORMAT_INDEXED_GZIP);
        return f;
    }();
    return made;
}

void set_threads(const GzIndex &g, int threads) {
    // Threads take effect at open: reopen on the same base.
    ek_stream *s = g.get();
    ek_stream_gzindex_close(s);
    ek_stream_gzindex_set_prop_int64(s, EK_STREAM_PROP_THREADS, threads);
    ek_stream_gzindex_open(s, nullptr, EK_OPEN_MODE_READ);
}

TEST(GzIndexHostile, LyingIndexesGiveTheTrueBytesOrAStatus) {
    const Fixture &f = fixture();
    struct Case {
        const char *name;
        std::function<void(IndexParts &)> lie;
        int32_t import_status;  // what import must give; EK_OK: import may pass
        bool must_fail;         // a whole read must report the lie
    };
    const std::vector<Case> cases = {
        {"no points, complete, size above 0",
         [](IndexParts &p) {
             p.points.clear();
             p.windows.clear();
         },
         EK_DATA_ERROR, true},
        {"size at the last point's offset",
         [](IndexParts &p) { p.set_size(p.out_of(p.points.size() - 1)); }, EK_OK, true},
        {"size 0", [](IndexParts &p) { p.set_size(0); }, EK_OK, true},
        {"size one byte short",
         [](IndexParts &p) { p.set_size(get64(p.header, p.size_at(), 8) - 1); }, EK_OK, true},
        {"size one byte long",
         [](IndexParts &p) { p.set_size(get64(p.header, p.size_at(), 8) + 1); }, EK_OK, true},
        {"size 2^40", [](IndexParts &p) { p.set_size(uint64_t{1} << 40); }, EK_DATA_ERROR, true},
        {"a window of zeros", [](IndexParts &p) { p.zero_window(p.middle()); }, EK_OK, false},
        {"a point's compressed offset one byte on",
         [](IndexParts &p) {
             Bytes &pt = p.points[p.middle()];
             put64(pt, 0, get64(pt, 0, 8) + 1, 8);
         },
         EK_OK, false},
    };
    for (const Case &c : cases) {
        for (int format = 0; format < 2; format++) {
            IndexParts parts = IndexParts::of(f.index[format]);
            c.lie(parts);
            const Bytes lie = parts.file();
            for (int threads : {1, 4}) {
                SCOPED_TRACE(std::string(c.name) + (format == 0 ? ", own index" : ", GZIDX") +
                             ", threads " + std::to_string(threads));
                const Outcome o = in_child([&] {
                    MemStream base(f.gz);
                    GzIndex g(base.handle());
                    set_threads(g, threads);
                    const int32_t imported = g.import(lie);
                    if (imported != EK_OK)
                        return imported == EK_DATA_ERROR && (c.import_status == EK_OK ||
                                                             c.import_status == EK_DATA_ERROR)
                                   ? kRight
                                   : kBadStatus;
                    if (c.import_status != EK_OK)
                        return kNoStatus;
                    int verdict = whole_read(g, f.plain, c.must_fail);
                    // Without span CRCs a read that starts inside a span
                    // cannot be checked (the header says so): only its bounds.
                    if (verdict == kRight)
                        verdict = random_reads(g, f.plain, format == 0);
                    return verdict;
                });
                EXPECT_EQ(o.status, kRight);
                EXPECT_LT(o.peak_growth_kb, 120 * 1024);
            }
        }
    }
}

// A gzip file of zeros whose index has one point: a span of hundreds of MiB.
TEST(GzIndexHostile, MemoryDoesNotGrowWithTheSpan) {
    constexpr size_t kSize = size_t{256} << 20;
    Bytes gz;
    {
        z_stream zs{};
        ASSERT_EQ(deflateInit2(&zs, 1, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
        const Bytes zeros(1 << 20, 0);
        Bytes out(1 << 16);
        for (size_t done = 0; done <= kSize; done += zeros.size()) {
            const bool last = done == kSize;
            zs.next_in = const_cast<Bytef *>(zeros.data());
            zs.avail_in = last ? 0 : static_cast<uInt>(zeros.size());
            do {
                zs.next_out = out.data();
                zs.avail_out = static_cast<uInt>(out.size());
                deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
                gz.insert(gz.end(), out.data(), out.data() + (out.size() - zs.avail_out));
            } while (zs.avail_out == 0);
        }
        deflateEnd(&zs);
    }
    Bytes index[2];
    {
        MemStream base(gz);
        GzIndex g(base.handle(), EK_STREAM_GZINDEX_MAX_SPACING);
        index[0] = g.exported(EK_GZINDEX_FORMAT_EK);
        index[1] = g.exported(EK_GZINDEX_FORMAT_INDEXED_GZIP);
        ASSERT_EQ(g.prop(EK_STREAM_PROP_INDEX_POINTS), 1);
    }
    for (int format = 0; format < 2; format++) {
        for (int threads : {1, 4}) {
            SCOPED_TRACE((format == 0 ? "own index, threads " : "GZIDX, threads ") +
                         std::to_string(threads));
            const Outcome o = in_child([&] {
                MemStream base(gz);
                GzIndex g(base.handle());
                set_threads(g, threads);
                if (g.import(index[format]) != EK_OK)
                    return kBadStatus;
                // From the start, and from the middle of the one span.
                for (const uint64_t from : {uint64_t{0}, uint64_t{kSize / 2 + 12345}}) {
                    if (ek_stream_seek(g.get(), static_cast<int64_t>(from), EK_SEEK_SET) != EK_OK)
                        return kBadStatus;
                    std::vector<uint8_t> buffer(1 << 20);
                    const std::vector<uint8_t> zeros(buffer.size(), 0);
                    uint64_t total = 0;
                    for (;;) {
                        const int32_t got = ek_stream_read(g.get(), buffer.data(),
                                                           static_cast<int32_t>(buffer.size()));
                        if (got < 0)
                            return kBadStatus;
                        if (got == 0)
                            break;
                        if (std::memcmp(buffer.data(), zeros.data(), static_cast<size_t>(got)) != 0)
                            return kWrong;
                        total += static_cast<uint64_t>(got);
                    }
                    if (total != kSize - from)
                        return kWrong;
                }
                return kRight;
            });
            EXPECT_EQ(o.status, kRight);
            // The bound the header states for these thread counts, far below the span.
            EXPECT_LT(o.peak_growth_kb, (threads == 1 ? 64 : 300) * 1024);
        }
    }
}

// Data changed after indexing (stored blocks, so that only the checksums can
// tell) and data cut short: reads through either index fail, never hand out
// a wrong byte, and a failure ahead of the read fails only the read that
// reaches it.
TEST(GzIndexHostile, DamagedFilesGiveErrorsNeverWrongBytes) {
    ek_test::TempDir dir;
    const Bytes plain = ek_test::sample_bytes(1 << 20, 23);
    ek_test::write_file(dir.file("plain"), plain);
    ASSERT_EQ(ek_test::run("pigz -0 -c < '" + dir.file("plain") + "' > '" + dir.file("gz") + "'"),
              0);
    const Bytes gz = ek_test::read_file(dir.file("gz"));
    Bytes index[2];
    {
        MemStream base(gz);
        GzIndex g(base.handle());
        index[0] = g.exported(EK_GZINDEX_FORMAT_EK);
        index[1] = g.exported(EK_GZINDEX_FORMAT_INDEXED_GZIP);
    }
    Bytes changed = gz;
    changed[changed.size() / 2] ^= 0x10;  // inside the data, outside the fingerprint
    for (int format = 0; format < 2; format++) {
        for (int threads : {1, 2, 4}) {
            SCOPED_TRACE((format == 0 ? "own index, threads " : "GZIDX, threads ") +
                         std::to_string(threads));
            const Outcome o = in_child([&] {
                MemStream base(changed);
                GzIndex g(base.handle());
                set_threads(g, threads);
                if (g.import(index[format]) != EK_OK)
                    return kBadStatus;
                const int whole = whole_read(g, plain, true);
                if (whole != kRight)
                    return whole;
                // With span CRCs every read is checked; without, a read
                // that starts inside a member is not (the header says so).
                return random_reads(g, plain, format == 0);
            });
            EXPECT_EQ(o.status, kRight);
        }
    }

    // Cut 1000 bytes short after the import: the spans before the cut read
    // on every thread count; the read that reaches the last span fails.
    const Bytes cut(gz.begin(), gz.end() - 1000);
    for (int format = 0; format < 2; format++) {
        for (int threads : {1, 4, 64}) {
            SCOPED_TRACE((format == 0 ? "cut, own index, threads " : "cut, GZIDX, threads ") +
                         std::to_string(threads));
            MemStream base(gz);
            GzIndex g(base.handle());
            set_threads(g, threads);
            ASSERT_EQ(g.import(index[format]), EK_OK);
            base.data = cut;
            EXPECT_EQ(g.read(100000), Bytes(plain.begin(), plain.begin() + 100000));
            ASSERT_EQ(ek_stream_seek(g.get(), 0, EK_SEEK_SET), EK_OK);
            int32_t status = EK_OK;
            const Bytes got = g.read(SIZE_MAX, &status);
            EXPECT_TRUE(status == EK_BUF_ERROR || status == EK_DATA_ERROR) << status;
            EXPECT_LT(got.size(), plain.size());
            EXPECT_EQ(got,
                      Bytes(plain.begin(), plain.begin() + static_cast<ptrdiff_t>(got.size())));
        }
    }
}

// A base whose reads fail past one offset: reads before it succeed on any
// thread count, however far the read-ahead reaches; the read that needs the
// failing span fails; after a seek back, reading works again.
TEST(GzIndexHostile, ReadAheadFailuresFailOnlyTheReadThatReachesThem) {
    const Fixture &f = fixture();
    static size_t fail_from = 0;
    static ek_stream_vtbl table{};
    for (int threads : {1, 3, 8}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        MemStream base(f.gz);
        table = *base.stream.vtbl;
        table.read = [](ek_stream *s, void *buffer, int32_t size) -> int32_t {
            if (MemStream::of(s)->position + static_cast<size_t>(size) > fail_from)
                return EK_READ_ERROR;
            return MemStream::read_fn(s, buffer, size);
        };
        GzIndex g(base.handle());
        set_threads(g, threads);
        ASSERT_EQ(g.import(f.index[0]), EK_OK);
        fail_from = f.gz.size() * 3 / 4;
        base.stream.vtbl = &table;
        EXPECT_EQ(g.read(50000), Bytes(f.plain.begin(), f.plain.begin() + 50000));
        int32_t status = EK_OK;
        g.read(SIZE_MAX, &status);
        EXPECT_EQ(status, EK_READ_ERROR);
        ASSERT_EQ(ek_stream_seek(g.get(), 1000, EK_SEEK_SET), EK_OK);
        EXPECT_EQ(g.read(50000), Bytes(f.plain.begin() + 1000, f.plain.begin() + 51000));
        base.stream.vtbl = MemStream::vtbl();
    }
}

}  // namespace
