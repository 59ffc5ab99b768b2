// BGZF files read by the seekable reader: without an index on several
// threads (the member chain found from the BC sizes, or for other
// multi-member files from the headers that follow each member), and through
// a .gzi written by bgzip -i. The same bytes as gzip -d for every thread count,
// including files whose BC sizes lie; hostile .gzi files never give a wrong
// byte with success; corruption and truncation give what one thread gives;
// the index left by the read exports and imports back.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "parallel_support.h"
#include "sample_data.h"
#ifdef EK_HAVE_ISAL
#include "ek/ek_gzindex_isal.h"
#endif

namespace {

using ek_test::Bytes;
using ek_test::Reader;

// BSIZE, the member's length less one, sits at offset 16 of bgzip's headers.
constexpr size_t kBsizeAt = 16;

struct Bgzf {
    Bytes gz;
    Bytes gzi;  // bgzip -i's index of it
};

// bgzip's output of input with its .gzi, through temporary files.
Bgzf bgzip(const Bytes &input, const std::string &options = "") {
    ek_test::TempDir dir;
    ek_test::write_file(dir.file("in"), input);
    const std::string line = "bgzip -c -i -I '" + dir.file("gzi") + "' " + options + " < '" +
                             dir.file("in") + "' > '" + dir.file("out") + "'";
    if (!ek_test::expect_program_of(line))
        return {};
    EXPECT_EQ(std::system(line.c_str()), 0) << line;
    return {ek_test::read_file(dir.file("out")), ek_test::read_file(dir.file("gzi"))};
}

// The offsets of the members of a BGZF file, by their BC sizes.
std::vector<size_t> members(const Bytes &gz) {
    std::vector<size_t> starts;
    for (size_t at = 0; at + kBsizeAt + 2 <= gz.size();
         at += static_cast<size_t>(ek_test::le(gz, at + kBsizeAt, 2)) + 1)
        starts.push_back(at);
    return starts;
}

void append(Bytes &to, const Bytes &more) {
    to.insert(to.end(), more.begin(), more.end());
}

// What a file's members are, and so what its .gzi export and import give.
enum class Kind {
    bgzf,     // bgzip's: exported as a .gzi and imported back
    lying,    // BC sizes that lie: the .gzi of it is refused at import
    members,  // gzip members without BC: no .gzi of it
};

struct Case {
    std::string name;
    Bytes plain;  // what gzip -d gives
    Bytes gz;
    Kind kind = Kind::bgzf;
    int64_t max_points = 0;  // a read through the chain leaves at most these; 0: not checked
};

// gzip -6 pieces of `plain` (every 200 000 bytes) with an empty member
// after each: members without BC sizes.
Case gzip_members(const Bytes &plain) {
    Case c{"gzip members", plain, {}, Kind::members, 0};
    for (size_t at = 0; at < plain.size(); at += 200000) {
        const size_t n = std::min<size_t>(200000, plain.size() - at);
        const Bytes piece(plain.begin() + static_cast<long>(at),
                          plain.begin() + static_cast<long>(at + n));
        append(c.gz, ek_test::peer_gzip(at % 400000 == 0 ? "gzip -1 -c" : "gzip -9 -c", piece));
        append(c.gz, ek_test::peer_gzip("gzip -c", {}));
        c.max_points++;
    }
    return c;
}

const std::vector<Case> &cases() {
    static const std::vector<Case> all = [] {
        const Bytes words = ek_test::sample_bytes(1300000, 51);
        const Bytes noise = ek_test::sample_bytes(300000, 52, ek_test::Sample::noise);
        Bytes mixed = words;
        append(mixed, noise);
        // Many tiny members, each bgzip output ending with its empty member.
        Bytes tiny_plain, tiny_gz;
        for (size_t i = 0; i < 300; i++) {
            const Bytes piece(words.begin() + static_cast<long>(i * 700),
                              words.begin() + static_cast<long>(i * 700 + i % 5 * 300));
            append(tiny_plain, piece);
            append(tiny_gz, bgzip(piece).gz);
        }
        // A BC size that swallows the next member: the chain skips it.
        Bytes skipping = tiny_gz;
        const std::vector<size_t> starts = members(tiny_gz);
        const size_t merged = starts[3] - starts[1] - 1;
        skipping[starts[1] + kBsizeAt] = static_cast<uint8_t>(merged);
        skipping[starts[1] + kBsizeAt + 1] = static_cast<uint8_t>(merged >> 8);
        // A BC size one short: the chain lands inside a member.
        Bytes short_one = bgzip(words).gz;
        short_one[members(short_one)[2] + kBsizeAt]--;
        // Random bytes with a gzip header among them, which gzip stores as
        // they are: a false member start in the middle of the first member.
        const Bytes fake = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
        Bytes decoy = noise;
        decoy.insert(decoy.begin() + 100000, fake.begin(), fake.end());
        Case decoys{"a header inside stored data",
                    {},
                    ek_test::peer_gzip("gzip -1 -c", decoy),
                    Kind::members};
        append(decoys.gz, ek_test::peer_gzip("gzip -6 -c", words));
        EXPECT_NE(std::search(decoys.gz.begin() + 10, decoys.gz.end(), fake.begin(), fake.end()),
                  decoys.gz.end());
        std::vector<Case> made = {
            {"empty input", {}, bgzip({}).gz},
            {"one byte", {'x'}, bgzip({'x'}).gz},
            {"bgzip", mixed, bgzip(mixed).gz},
            {"bgzip -@2 -l 1", mixed, bgzip(mixed, "-@2 -l 1").gz},
            {"tiny and empty members", tiny_plain, tiny_gz},
            {"BC size swallowing a member", tiny_plain, skipping, Kind::lying},
            {"BC size one short", words, short_one, Kind::lying},
            gzip_members(mixed),
            decoys,
        };
        for (Case &c : made) {
            c.plain = ek_test::peer_gzip("gzip -dc", c.gz);  // the oracle
            if (c.kind == Kind::bgzf && members(c.gz).size() >= 4)
                c.max_points = static_cast<int64_t>(members(c.gz).size() / 2);
        }
        return made;
    }();
    return all;
}

const ek_gzindex_decoder *decoders[] = {
    nullptr,
#ifdef EK_HAVE_ISAL
    ek_gzindex_decoder_isal(),
#endif
};

Bytes exported(const Reader &reader, int32_t format) {
    ek_test::MemStream target;
    EXPECT_EQ(ek_stream_gzindex_export(reader.get(), target.handle(), format), EK_OK);
    return target.data;
}

TEST(GzindexBgzf, ReadWithoutIndexGivesGzipsBytesOnEveryThreadCount) {
    for (const Case &c : cases()) {
        for (const ek_gzindex_decoder *decoder : decoders) {
            for (const int64_t threads : {1, 2, 3, 8}) {
                SCOPED_TRACE(c.name + ", threads " + std::to_string(threads));
                Reader reader(c.gz, threads, decoder);
                int32_t status = 1;
                EXPECT_TRUE(reader.read_all({70000, 3, 1 << 20}, &status) == c.plain);
                EXPECT_EQ(status, 0);
                if (c.max_points > 0 && threads > 1) {
                    // Read through the chain: a point at a member start every
                    // spacing, not the one-thread read's at every member.
                    int64_t points = 0;
                    ASSERT_EQ(ek_stream_gzindex_get_prop_int64(
                                  reader.get(), EK_STREAM_PROP_INDEX_POINTS, &points),
                              EK_OK);
                    EXPECT_LE(points, c.max_points);
                }
                // The index left behind reads the same, in either format.
                for (const int32_t format : {EK_GZINDEX_FORMAT_EK, EK_GZINDEX_FORMAT_GZI}) {
                    const bool gzi = format == EK_GZINDEX_FORMAT_GZI;
                    if (gzi && c.kind == Kind::members) {
                        ek_test::MemStream target;
                        EXPECT_EQ(ek_stream_gzindex_export(reader.get(), target.handle(), format),
                                  EK_SUPPORT_ERROR);
                        continue;
                    }
                    const Bytes index = exported(reader, format);
                    Reader again(c.gz, threads, decoder);
                    // A .gzi is checked against the chain, which lies here.
                    const bool refused = gzi && c.kind == Kind::lying;
                    ASSERT_EQ(again.import(index), refused ? EK_DATA_ERROR : EK_OK) << format;
                    if (refused)
                        continue;
                    EXPECT_TRUE(again.read_all({65536}) == c.plain) << format;
                }
            }
        }
    }
}

// Reads `length` bytes at `offset` (seeking first); the status of a failure.
Bytes read_at(const Reader &reader, uint64_t offset, size_t length, int32_t *status) {
    *status = ek_stream_seek(reader.get(), static_cast<int64_t>(offset), EK_SEEK_SET);
    Bytes out(length);
    size_t got = 0;
    while (*status == EK_OK && got < length) {
        const int32_t n =
            ek_stream_read(reader.get(), out.data() + got, static_cast<int32_t>(length - got));
        if (n <= 0)
            *status = n < 0 ? n : EK_BUF_ERROR;
        else
            got += static_cast<size_t>(n);
    }
    out.resize(got);
    return out;
}

TEST(GzindexBgzf, GziFromBgzipImportedAndSeekedThrough) {
    const Bytes plain = ek_test::sample_bytes(900000, 61);
    const Bgzf file = bgzip(plain);
    ASSERT_GT(file.gzi.size(), 8u + 16u);
    const uint64_t second = ek_test::le(file.gzi, 16, 8);  // the second member's output
    const std::vector<uint64_t> offsets = {0,      1000,       second - 1,
                                           second, second + 1, plain.size() - 1};
    for (const int64_t threads : {1, 2, 4}) {
        SCOPED_TRACE(threads);
        Reader reader(file.gz, threads);
        ASSERT_EQ(reader.import(file.gzi), EK_OK);
        int64_t size = 0;
        EXPECT_EQ(
            ek_stream_gzindex_get_prop_int64(reader.get(), EK_STREAM_PROP_UNCOMPRESSED_SIZE, &size),
            EK_OK);
        EXPECT_EQ(size, static_cast<int64_t>(plain.size()));
        for (const uint64_t at : offsets) {
            const size_t n = std::min<size_t>(100000, plain.size() - at);
            int32_t status = 0;
            const Bytes got = read_at(reader, at, n, &status);
            EXPECT_EQ(status, EK_OK) << at;
            EXPECT_TRUE(got == Bytes(plain.begin() + static_cast<long>(at),
                                     plain.begin() + static_cast<long>(at + n)))
                << at;
        }
    }
}

TEST(GzindexBgzf, HostileGziNeverGivesAWrongByte) {
    const Bytes plain = ek_test::sample_bytes(700000, 71);
    const Bgzf file = bgzip(plain);
    const size_t count = static_cast<size_t>(ek_test::le(file.gzi, 0, 8));
    ASSERT_GE(count, 4u);
    auto put = [](Bytes &b, size_t at, uint64_t v) {
        for (int i = 0; i < 8; i++)
            b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto entry = [](size_t i, bool out) { return 8 + 16 * i + (out ? 8 : 0); };
    struct Row {
        std::string name;
        Bytes gzi;
    };
    std::vector<Row> rows;
    Bytes b = file.gzi;
    put(b, entry(count - 1, false), file.gz.size() + 100);
    rows.push_back({"offset past the end", b});
    b = file.gzi;
    put(b, entry(1, false), ek_test::le(b, entry(1, false), 8) + 1);
    rows.push_back({"offset not at a header", b});
    b = file.gzi;
    for (size_t i = 0; i < count; i++)
        put(b, entry(i, false), ek_test::le(b, entry(i, false), 8) + 1);
    rows.push_back({"every offset shifted by one", b});
    b = file.gzi;
    put(b, 0, count + 1);
    rows.push_back({"count lying", b});
    b = file.gzi;
    for (const bool out : {false, true}) {
        const uint64_t first = ek_test::le(b, entry(1, out), 8);
        put(b, entry(1, out), ek_test::le(b, entry(2, out), 8));
        put(b, entry(2, out), first);
    }
    rows.push_back({"entries out of order", b});
    b = file.gzi;
    put(b, entry(2, true), ek_test::le(b, entry(2, true), 8) + 1);
    rows.push_back({"an output offset off by one", b});
    b = file.gzi;
    put(b, entry(1, false), ek_test::le(b, entry(2, false), 8));
    b.erase(b.begin() + static_cast<long>(entry(2, false)),
            b.begin() + static_cast<long>(entry(3, false)));
    put(b, 0, count - 1);
    rows.push_back({"a member left out, the next in its place", b});
    for (const Row &row : rows) {
        for (const int64_t threads : {1, 3}) {
            SCOPED_TRACE(row.name + ", threads " + std::to_string(threads));
            Reader reader(file.gz, threads);
            // Each is seen at import, against the file's chain; were one
            // taken, no read may give a wrong byte with success.
            const int32_t imported = reader.import(row.gzi);
            EXPECT_EQ(imported, EK_DATA_ERROR);
            if (imported != EK_OK)
                continue;
            for (const uint64_t at : {uint64_t{0}, uint64_t{200000}}) {
                int32_t status = 0;
                const Bytes got = read_at(reader, at, plain.size() - at, &status);
                EXPECT_TRUE(got == Bytes(plain.begin() + static_cast<long>(at),
                                         plain.begin() + static_cast<long>(at + got.size())))
                    << at;
                if (status == EK_OK) {
                    EXPECT_EQ(got.size(), plain.size() - at);
                }
            }
        }
    }
}

// What a read to the end gives: the bytes and the final status.
struct Outcome {
    Bytes bytes;
    int32_t status = 0;
};

Outcome read_through(const Bytes &gz, int64_t threads) {
    Reader reader(gz, threads);
    Outcome o;
    o.bytes = reader.read_all({50000}, &o.status);
    return o;
}

TEST(GzindexBgzf, CorruptionAndTruncationAsOnOneThread) {
    const Bytes plain = ek_test::sample_bytes(800000, 81);
    const Bytes gz = bgzip(plain).gz;
    const std::vector<size_t> starts = members(gz);
    ASSERT_GE(starts.size(), 6u);
    std::vector<std::pair<std::string, Bytes>> rows;
    for (const size_t m : {size_t{0}, size_t{2}, starts.size() - 2}) {
        Bytes flipped = gz;
        flipped[(starts[m] + starts[m + 1]) / 2] ^= 0x10;
        rows.push_back({"member " + std::to_string(m) + " flipped", flipped});
        Bytes cut(gz.begin(), gz.begin() + static_cast<long>(starts[m] + 100));
        rows.push_back({"cut in member " + std::to_string(m), cut});
    }
    // Without its empty last member the file is still whole.
    rows.push_back({"the empty last member cut off", Bytes(gz.begin(), gz.end() - 28)});
    // gzip members without BC sizes, flipped and cut at quarters.
    const Bytes members_gz = gzip_members(plain).gz;
    for (const size_t quarter : {1, 2, 3}) {
        const size_t at = members_gz.size() * quarter / 4;
        Bytes flipped = members_gz;
        flipped[at] ^= 0x10;
        rows.push_back({"member of gzip flipped at quarter " + std::to_string(quarter), flipped});
        rows.push_back({"cut in gzip members at quarter " + std::to_string(quarter),
                        Bytes(members_gz.begin(), members_gz.begin() + static_cast<long>(at))});
    }
    for (const auto &[name, bad] : rows) {
        SCOPED_TRACE(name);
        const Outcome one = read_through(bad, 1);
        if (name.rfind("cut in", 0) == 0) {
            EXPECT_EQ(one.status, EK_BUF_ERROR);
        } else if (name.rfind("member", 0) == 0) {
            EXPECT_EQ(one.status, EK_DATA_ERROR);
        }
        for (const int64_t threads : {2, 3, 8}) {
            const Outcome many = read_through(bad, threads);
            EXPECT_EQ(many.status, one.status) << threads;
            EXPECT_TRUE(many.bytes == one.bytes) << threads << ": " << many.bytes.size()
                                                 << " bytes, one thread " << one.bytes.size();
        }
    }
}

TEST(GzindexBgzf, SeeksAndBuildBeforeTheFirstRead) {
    const Case &c = *std::find_if(cases().begin(), cases().end(),
                                  [](const Case &k) { return k.name == "bgzip"; });
    for (const int64_t threads : {2, 3}) {
        SCOPED_TRACE(threads);
        {
            Reader reader(c.gz, threads);
            int32_t status = 0;
            const Bytes got = read_at(reader, 900000, 300000, &status);
            EXPECT_EQ(status, EK_OK);
            EXPECT_TRUE(got == Bytes(c.plain.begin() + 900000, c.plain.begin() + 1200000));
            const Bytes back = read_at(reader, 10, 1000, &status);
            EXPECT_TRUE(back == Bytes(c.plain.begin() + 10, c.plain.begin() + 1010));
        }
        {
            Reader reader(c.gz, threads);
            EXPECT_EQ(ek_stream_seek(reader.get(), 0, EK_SEEK_END), EK_OK);
            EXPECT_EQ(ek_stream_tell(reader.get()), static_cast<int64_t>(c.plain.size()));
            int32_t status = 0;
            const Bytes got = read_at(reader, 5, 100000, &status);
            EXPECT_TRUE(got == Bytes(c.plain.begin() + 5, c.plain.begin() + 100005));
        }
    }
}

}  // namespace
