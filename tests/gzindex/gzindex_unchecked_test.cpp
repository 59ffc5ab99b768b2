// Indexes that hold no span CRCs (bgzip's .gzi, indexed_gzip's, the library's
// own index left by a read through a member chain) over files changed after
// they were indexed: every member's trailer is checked wherever the member
// starts, no span's bytes go out before the span decoded to its end, and
// ek_stream_gzindex_verify() gives such an index CRCs it can be trusted with,
// or refuses a file that does not match it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gzindex_support.h"

namespace {

using ek_test::Bytes;
using ek_test::GzIndex;
using ek_test::MemStream;

constexpr int kThreadCounts[] = {1, 2, 4, 64};

void reopen(const GzIndex &g, int threads) {
    ek_stream *s = g.get();
    ASSERT_EQ(ek_stream_gzindex_close(s), EK_OK);
    ASSERT_EQ(ek_stream_gzindex_set_prop_int64(s, EK_STREAM_PROP_THREADS, threads), EK_OK);
    ASSERT_EQ(ek_stream_gzindex_open(s, nullptr, EK_OPEN_MODE_READ), EK_OK);
}

// Reads everything from 0 in 64 KiB reads: the bytes before the first
// failure, and that failure (EK_OK when none).
Bytes read_whole(const GzIndex &g, int32_t *status) {
    *status = EK_OK;
    EXPECT_EQ(ek_stream_seek(g.get(), 0, EK_SEEK_SET), EK_OK);
    return g.read(SIZE_MAX, status, 65536);
}

bool is_prefix(const Bytes &got, const Bytes &plain) {
    return got.size() <= plain.size() && std::equal(got.begin(), got.end(), plain.begin());
}

// BSIZE, the member's length less one, sits at offset 16 of bgzip's headers.
size_t member_start(const Bytes &gz, size_t k) {
    size_t at = 0;
    for (size_t i = 0; i < k; i++)
        at += static_cast<size_t>(gz[at + 16] | gz[at + 17] << 8) + 1;
    return at;
}

struct Bgzf {
    Bytes plain;
    Bytes gz;
    Bytes gzi;
};

// Text through bgzip with stored blocks (so that a changed byte still
// decodes, and only the checksums can tell), with its .gzi: 65,280 bytes a
// member, about 17 members to a span at the default spacing.
Bgzf stored_bgzf(size_t size) {
    Bgzf b;
    ek_test::TempDir dir;
    b.plain = ek_test::sample_bytes(size, 31);
    ek_test::write_file(dir.file("plain"), b.plain);
    EXPECT_EQ(ek_test::run("bgzip -l 0 -c -i -I '" + dir.file("gzi") + "' < '" + dir.file("plain") +
                           "' > '" + dir.file("gz") + "'"),
              0);
    b.gz = ek_test::read_file(dir.file("gz"));
    b.gzi = ek_test::read_file(dir.file("gzi"));
    return b;
}

struct Named {
    std::string name;
    Bytes index;
    bool checked;  // it holds every span's CRC
};

// Indexes of a BGZF file: bgzip's .gzi and the index a read on two threads
// leaves (found through the member chain) in indexed_gzip's format, which
// hold no span CRC, and that index in the own format, which holds those
// the read found, checked by the members' trailers.
std::vector<Named> indexes_of(const Bgzf &b) {
    std::vector<Named> out{{"bgzip's .gzi", b.gzi, false}};
    MemStream base(b.gz);
    GzIndex g(base.handle(), EK_STREAM_GZINDEX_DEFAULT_SPACING);
    reopen(g, 2);
    int32_t status = EK_OK;
    EXPECT_EQ(read_whole(g, &status), b.plain);
    // Read from the start, every span was vouched for by its members' trailers.
    EXPECT_EQ(g.prop(EK_STREAM_PROP_INDEX_UNCHECKED), 0);
    out.push_back({"own index after a chain read", g.exported(EK_GZINDEX_FORMAT_EK), true});
    out.push_back({"indexed_gzip's", g.exported(EK_GZINDEX_FORMAT_INDEXED_GZIP), false});
    return out;
}

// A byte changed inside the data of a member that starts no span: the
// trailer of that member must catch it on every thread count and through
// every index, with no wrong byte handed out first; verification refuses
// the file, and the spans from the damaged one on stay unchecked.
TEST(GzIndexUnchecked, AMemberInsideASpanHasItsTrailerChecked) {
    const Bgzf b = stored_bgzf(4 << 20);
    ASSERT_FALSE(b.gz.empty());
    Bytes changed = b.gz;
    changed[member_start(changed, 39) + 18 + 5 + 1000] ^= 0x20;
    for (const Named &n : indexes_of(b)) {
        for (const int threads : kThreadCounts) {
            SCOPED_TRACE(n.name + ", threads " + std::to_string(threads));
            MemStream base(changed);
            GzIndex g(base.handle());
            reopen(g, threads);
            ASSERT_EQ(g.import(n.index), EK_OK);
            EXPECT_EQ(g.prop(EK_STREAM_PROP_INDEX_UNCHECKED) == 0, n.checked);
            int32_t status = EK_OK;
            const Bytes got = read_whole(g, &status);
            EXPECT_EQ(status, EK_DATA_ERROR);
            EXPECT_TRUE(is_prefix(got, b.plain)) << "a wrong byte before the error";
            if (!n.checked) {
                EXPECT_EQ(ek_stream_gzindex_verify(g.get()), EK_DATA_ERROR);
                EXPECT_GT(g.prop(EK_STREAM_PROP_INDEX_UNCHECKED), 0);
            }
        }
    }

    // Spans longer than the read-ahead holds (20 MiB at a 32 MiB spacing):
    // the reader's own decoding, which meets the member inside its span.
    const Bgzf big = stored_bgzf(20 << 20);
    Bytes big_changed = big.gz;
    big_changed[member_start(big_changed, 200) + 18 + 5 + 1000] ^= 0x20;
    for (const int threads : {1, 4}) {
        SCOPED_TRACE("a 32 MiB span, threads " + std::to_string(threads));
        MemStream base(big_changed);
        GzIndex g(base.handle(), 32 << 20);
        reopen(g, threads);
        ASSERT_EQ(g.import(big.gzi), EK_OK);
        int32_t status = EK_OK;
        const Bytes got = read_whole(g, &status);
        EXPECT_EQ(status, EK_DATA_ERROR);
        EXPECT_TRUE(is_prefix(got, big.plain)) << "a wrong byte before the error";
    }
}

// Verified on the true file, an index holds every span's CRC, keeps them
// through the own format, and then catches a change anywhere, on a read
// that starts anywhere.
TEST(GzIndexUnchecked, AVerifiedIndexChecksEveryRead) {
    ek_test::TempDir dir;
    // One long member of stored blocks (pigz -0): a change stays local.
    const Bytes plain = ek_test::sample_bytes(3 << 20, 37);
    ek_test::write_file(dir.file("plain"), plain);
    ASSERT_EQ(ek_test::run("pigz -0 -c < '" + dir.file("plain") + "' > '" + dir.file("gz") + "'"),
              0);
    const Bytes gz = ek_test::read_file(dir.file("gz"));
    Bytes peer;
    {
        MemStream base(gz);
        GzIndex g(base.handle());
        peer = g.exported(EK_GZINDEX_FORMAT_INDEXED_GZIP);
    }
    Bytes changed = gz;
    changed[gz.size() / 2] ^= 0x04;
    for (const int threads : kThreadCounts) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        MemStream base(gz);
        GzIndex g(base.handle());
        reopen(g, threads);
        ASSERT_EQ(g.import(peer), EK_OK);
        ASSERT_GT(g.prop(EK_STREAM_PROP_INDEX_UNCHECKED), 0);
        ASSERT_EQ(ek_stream_seek(g.get(), 12345, EK_SEEK_SET), EK_OK);
        ASSERT_EQ(ek_stream_gzindex_verify(g.get()), EK_OK);
        EXPECT_EQ(ek_stream_tell(g.get()), 12345);
        EXPECT_EQ(g.prop(EK_STREAM_PROP_INDEX_UNCHECKED), 0);
        const Bytes own = g.exported(EK_GZINDEX_FORMAT_EK);

        // The verified index, saved and loaded again, over the changed file.
        MemStream other(changed);
        GzIndex h(other.handle());
        reopen(h, threads);
        ASSERT_EQ(h.import(own), EK_OK);
        EXPECT_EQ(h.prop(EK_STREAM_PROP_INDEX_UNCHECKED), 0);
        for (const uint64_t at :
             {uint64_t{0}, uint64_t{plain.size() / 2 - 70000}, uint64_t{plain.size() / 2 - 2000}}) {
            ASSERT_EQ(ek_stream_seek(h.get(), static_cast<int64_t>(at), EK_SEEK_SET), EK_OK);
            int32_t status = EK_OK;
            const Bytes got = h.read(SIZE_MAX, &status, 65536);
            EXPECT_EQ(status, EK_DATA_ERROR) << "from " << at;
            EXPECT_TRUE(std::equal(got.begin(), got.end(), plain.begin() + static_cast<long>(at)))
                << "from " << at;
        }
    }
}

// indexed_gzip's index of a file of two members, with the point at the
// second member's start taken out (as an index whose points miss member
// starts has it): the second member begins inside a span and goes on past
// it, and a byte changed in it after that span is still caught by its
// trailer; verification vouches for every span of the true file.
TEST(GzIndexUnchecked, AMemberBegunInsideASpanIsFollowedToItsTrailer) {
    ek_test::TempDir dir;
    const Bytes plain = ek_test::sample_bytes(700 * 1024, 41);
    Bytes gz;
    for (const auto &[from, to] : {std::pair<size_t, size_t>{0, 500 * 1024},
                                   std::pair<size_t, size_t>{500 * 1024, 700 * 1024}}) {
        ek_test::write_file(dir.file("part"), Bytes(plain.begin() + static_cast<long>(from),
                                                    plain.begin() + static_cast<long>(to)));
        ASSERT_EQ(
            ek_test::run("pigz -0 -c < '" + dir.file("part") + "' > '" + dir.file("part.gz") + "'"),
            0);
        const Bytes member = ek_test::read_file(dir.file("part.gz"));
        gz.insert(gz.end(), member.begin(), member.end());
    }
    Bytes peer;
    {
        MemStream base(gz);
        GzIndex g(base.handle());
        peer = g.exported(EK_GZINDEX_FORMAT_INDEXED_GZIP);
    }
    // The peer format: a 35-byte header with the point count at 31, then
    // 18 bytes a point, whose byte 17 says whether it has a window.
    const size_t count = peer[31] | peer[32] << 8 | peer[33] << 16;
    size_t removed = 0;
    for (size_t i = 1; i < count && removed == 0; i++)
        if (peer[35 + 18 * i + 17] == 0)
            removed = i;
    ASSERT_NE(removed, 0u);
    peer.erase(peer.begin() + static_cast<long>(35 + 18 * removed),
               peer.begin() + static_cast<long>(35 + 18 * (removed + 1)));
    peer[31] = static_cast<uint8_t>(count - 1);
    peer[32] = static_cast<uint8_t>((count - 1) >> 8);
    // 2000 bytes into a span of the second member after the one it begins
    // in: far from the span's last 32 KiB, which the next point's window
    // would check.
    const auto le8 = [&](size_t at) {
        uint64_t v = 0;
        for (int k = 7; k >= 0; k--)
            v = v << 8 | peer[at + static_cast<size_t>(k)];
        return v;
    };
    size_t target = 0;
    for (size_t i = removed; i + 1 < count - 1 && target == 0; i++)
        if (le8(35 + 18 * i + 8) > 600 * 1024)
            target = static_cast<size_t>(le8(35 + 18 * i)) + 2000;
    ASSERT_NE(target, 0u);
    Bytes changed = gz;
    changed[target] ^= 0x08;
    for (const int threads : kThreadCounts) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        MemStream base(changed);
        GzIndex g(base.handle());
        reopen(g, threads);
        ASSERT_EQ(g.import(peer), EK_OK);
        // The span it is in holds no CRC, and the member began before it:
        // its bytes may go out (the header says so), but never to a
        // successful end.
        int32_t status = EK_OK;
        (void)read_whole(g, &status);
        EXPECT_EQ(status, EK_DATA_ERROR);
        EXPECT_EQ(ek_stream_gzindex_verify(g.get()), EK_DATA_ERROR);

        // On the true file every span, the one the member begins in too,
        // is vouched for by a trailer.
        MemStream true_base(gz);
        GzIndex h(true_base.handle());
        reopen(h, threads);
        ASSERT_EQ(h.import(peer), EK_OK);
        EXPECT_EQ(ek_stream_gzindex_verify(h.get()), EK_OK);
        EXPECT_EQ(h.prop(EK_STREAM_PROP_INDEX_UNCHECKED), 0);
    }
}

}  // namespace
