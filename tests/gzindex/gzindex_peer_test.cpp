// indexed_gzip's index files, both ways: an index that python3-indexed-gzip
// exported gives our reads the right bytes, and one we exported gives its
// reads the right bytes. Skipped, saying why, where the module is missing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gzindex_support.h"

namespace {

using ek_test::Base;
using ek_test::BaseKind;
using ek_test::Bytes;
using ek_test::GzIndex;
using ek_test::run;

// Debian's python, where the module lives (python3 on PATH may be another).
constexpr const char *kPython = "/usr/bin/python3";

bool have_indexed_gzip() {
    return std::system((std::string(kPython) + " -c 'import indexed_gzip' 2>/dev/null").c_str()) ==
           0;
}

// The offsets both readers are tried at: the start, points of a 64 KiB
// spacing and their neighbours, member boundaries, the end.
std::vector<uint64_t> offsets(uint64_t size, const std::vector<uint64_t> &member_ends) {
    std::vector<uint64_t> at = {0, 777, size - 1};
    for (uint64_t o = 65536; o < size; o += 3 * 65536 + 4321)
        at.push_back(o);
    for (uint64_t end : member_ends) {
        at.push_back(end - 1);
        at.push_back(end);
    }
    return at;
}

TEST(GzIndexPeer, IndexedGzipIndexesWorkBothWays) {
    if (!have_indexed_gzip())
        GTEST_SKIP() << "python3-indexed-gzip is not installed for " << kPython
                     << " (scripts/setup.sh test installs it)";
    ek_test::TempDir dir;
    // One member with bits at its points, then pigz's independent blocks in
    // a second member, an empty member, and a third.
    const Bytes plain = ek_test::sample_bytes(900 * 1024, 31);
    const std::string gz = dir.file("data.gz");
    const std::vector<uint64_t> ends = {400 * 1024, 800 * 1024};
    ek_test::write_file(dir.file("a"), plain.data(), ends[0]);
    ek_test::write_file(dir.file("b"), plain.data() + ends[0], ends[1] - ends[0]);
    ek_test::write_file(dir.file("c"), plain.data() + ends[1], plain.size() - ends[1]);
    ASSERT_EQ(run("cd '" + dir.path().string() + "' && gzip -c a > data.gz && pigz -i -b 32 -c b" +
                  " >> data.gz && gzip -c < /dev/null >> data.gz && gzip -1 -c c >> data.gz"),
              0);
    ek_test::write_file(dir.file("data"), plain);

    // Theirs into ours.
    const std::string theirs = dir.file("theirs.gzidx");
    ASSERT_EQ(run(std::string(kPython) +
                  " -c \"import indexed_gzip as ig, sys\n"
                  "f = ig.IndexedGzipFile(sys.argv[1], spacing=65536)\n"
                  "f.build_full_index()\n"
                  "f.export_index(sys.argv[2])\n\" '" +
                  gz + "' '" + theirs + "'"),
              0);
    const std::vector<uint64_t> at = offsets(plain.size(), ends);
    {
        Base base(BaseKind::file, gz);
        GzIndex g(base.get());
        ASSERT_EQ(g.import(ek_test::read_file(theirs)), EK_OK);
        EXPECT_EQ(g.prop(EK_STREAM_PROP_UNCOMPRESSED_SIZE), static_cast<int64_t>(plain.size()));
        EXPECT_GT(g.prop(EK_STREAM_PROP_INDEX_POINTS), 8);
        for (const uint64_t offset : at) {
            SCOPED_TRACE("offset " + std::to_string(offset));
            const Bytes got = g.read_at(offset, 5000);
            const size_t n = std::min<size_t>(5000, plain.size() - offset);
            EXPECT_EQ(got, Bytes(plain.begin() + static_cast<ptrdiff_t>(offset),
                                 plain.begin() + static_cast<ptrdiff_t>(offset + n)));
        }
        ASSERT_EQ(ek_stream_seek(g.get(), 0, EK_SEEK_SET), EK_OK);
        EXPECT_EQ(g.read(SIZE_MAX), plain);
    }

    // Ours into theirs: the index of a fresh stream, so that every point is
    // our own.
    Base base(BaseKind::file, gz);
    GzIndex g(base.get());
    const std::string ours = dir.file("ours.gzidx");
    ek_test::write_file(ours, g.exported(EK_GZINDEX_FORMAT_INDEXED_GZIP));
    std::string list;
    for (const uint64_t offset : at)
        list += " " + std::to_string(offset);
    EXPECT_EQ(run(std::string(kPython) +
                  " -c \"import indexed_gzip as ig, sys\n"
                  "f = ig.IndexedGzipFile(sys.argv[1], index_file=sys.argv[2])\n"
                  "plain = open(sys.argv[3], 'rb').read()\n"
                  "bad = []\n"
                  "for o in map(int, sys.argv[4:]):\n"
                  "    f.seek(o)\n"
                  "    if f.read(5000) != plain[o:o + 5000]: bad.append(o)\n"
                  "print('indexed_gzip read wrong bytes at', bad) if bad else None\n"
                  "sys.exit(1 if bad else 0)\n\" '" +
                  gz + "' '" + ours + "' '" + dir.file("data") + "'" + list),
              0);
}

}  // namespace
