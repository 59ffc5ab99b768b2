// Reads at offsets through the seekable gzip reader, checked against the
// bytes from the start: gzip files from the real peers (one member, pigz's
// independent blocks, concatenated members with an empty one, stored blocks,
// incompressible data), on file and memory bases, with the index built on
// the way, complete, or imported from an exported one.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gzindex_support.h"

namespace {

using ek_test::Base;
using ek_test::BaseKind;
using ek_test::Bytes;
using ek_test::GzIndex;
using ek_test::run;

struct GzFile {
    std::string name;
    std::string path;
    Bytes plain;
    std::vector<uint64_t> member_ends;  // uncompressed offsets where members meet
};

// The gzip files of the table, made once.
class GzIndexRead : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new ek_test::TempDir();
        files_ = new std::vector<GzFile>();
        const Bytes words = ek_test::sample_bytes(700 * 1024, 21);
        add("one-member", words, {{"gzip -6 -c", 0}});
        add("pigz-i", words, {{"pigz -i -b 64 -c", 0}});
        add("members", words,
            {{"gzip -c", 300 * 1024},
             {"gzip -c", 0},
             {"gzip -1 -c", 250 * 1024},
             {"gzip -9 -c", 10},
             {"pigz -c", 700 * 1024 - 550 * 1024 - 10}});
        add("stored", ek_test::sample_bytes(500 * 1024, 22), {{"pigz -0 -c", 0}});
        add("noise", ek_test::sample_bytes(400 * 1024, 23, ek_test::Sample::noise),
            {{"gzip -c", 0}});
    }
    static void TearDownTestSuite() {
        delete files_;
        delete dir_;
    }

    // A gzip file of `plain`: members made by the commands, each taking the
    // given number of bytes (0: the rest).
    static void add(const std::string &name, const Bytes &plain,
                    const std::vector<std::pair<std::string, size_t>> &members) {
        GzFile f{name, dir_->file(name + ".gz"), plain, {}};
        size_t at = 0;
        for (size_t i = 0; i < members.size(); i++) {
            const size_t n = members[i].second == 0 && i + 1 == members.size() ? plain.size() - at
                                                                               : members[i].second;
            const std::string piece = dir_->file(name + ".piece");
            ek_test::write_file(piece, plain.data() + at, n);
            ASSERT_EQ(run(members[i].first + " '" + piece + "' >> '" + f.path + "'"), 0);
            at += n;
            if (i + 1 < members.size())
                f.member_ends.push_back(at);
        }
        files_->push_back(f);
    }

    static ek_test::TempDir *dir_;
    static std::vector<GzFile> *files_;
};

ek_test::TempDir *GzIndexRead::dir_ = nullptr;
std::vector<GzFile> *GzIndexRead::files_ = nullptr;

// The offsets the table reads at: the start, inside the first span, on a
// point and either side of it, across member boundaries, the last byte and
// the end.
std::vector<uint64_t> offsets_of(const GzFile &f, const std::vector<uint64_t> &points) {
    const uint64_t size = f.plain.size();
    std::vector<uint64_t> at = {0, 1000, size - 1, size};
    for (size_t i = 1; i < points.size(); i += std::max<size_t>(1, points.size() / 3)) {
        at.push_back(points[i] - 1);
        at.push_back(points[i]);
        at.push_back(points[i] + 1);
    }
    for (uint64_t end : f.member_ends) {
        at.push_back(end - 1);
        at.push_back(end);
    }
    return at;
}

Bytes slice(const Bytes &plain, uint64_t at, size_t n) {
    const size_t from = std::min<size_t>(at, plain.size());
    return Bytes(plain.begin() + static_cast<ptrdiff_t>(from),
                 plain.begin() + static_cast<ptrdiff_t>(std::min(plain.size(), from + n)));
}

constexpr size_t kLength = 100000;  // crosses a point at 64 KiB spacing

TEST_F(GzIndexRead, ReadsAtOffsetsMatchTheBytesFromTheStart) {
    for (const BaseKind kind : {BaseKind::file, BaseKind::mem_stream, BaseKind::memory}) {
        for (const GzFile &f : *files_) {
            SCOPED_TRACE(f.name + " on a " + ek_test::base_name(kind) + " base");
            Base base(kind, f.path);
            GzIndex whole(base.get());
            ASSERT_EQ(whole.read(SIZE_MAX), f.plain) << "read from the start";
            EXPECT_EQ(whole.prop(EK_STREAM_PROP_UNCOMPRESSED_SIZE),
                      static_cast<int64_t>(f.plain.size()));
            const Bytes index = whole.exported();
            const std::vector<uint64_t> points = ek_test::point_offsets(index);
            ASSERT_GE(points.size(), 3u);
            EXPECT_EQ(whole.prop(EK_STREAM_PROP_INDEX_POINTS), static_cast<int64_t>(points.size()));
            std::vector<uint64_t> at = offsets_of(f, points);

            // Each offset seeked to on a fresh stream: the index grows on the way.
            for (const uint64_t offset : at) {
                SCOPED_TRACE("fresh, offset " + std::to_string(offset));
                Base fresh_base(kind, f.path);
                GzIndex fresh(fresh_base.get());
                EXPECT_EQ(fresh.read_at(offset, kLength), slice(f.plain, offset, kLength));
            }
            // Back and forth on one stream with the complete index, and on
            // one that imported it.
            Base other_base(kind, f.path);
            GzIndex imported(other_base.get());
            ASSERT_EQ(imported.import(index), EK_OK);
            std::vector<uint64_t> order = at;
            order.insert(order.end(), at.rbegin(), at.rend());
            for (const uint64_t offset : order) {
                SCOPED_TRACE("offset " + std::to_string(offset));
                EXPECT_EQ(whole.read_at(offset, kLength), slice(f.plain, offset, kLength));
                EXPECT_EQ(imported.read_at(offset, kLength), slice(f.plain, offset, kLength));
            }
            EXPECT_EQ(imported.exported(), index) << "the round trip keeps the index";
        }
    }
}

TEST_F(GzIndexRead, SeeksFromEveryOriginAndRefusesToLeaveTheData) {
    const GzFile &f = files_->at(2);  // several members
    Base base(BaseKind::mem_stream, f.path);
    GzIndex g(base.get());
    const auto size = static_cast<int64_t>(f.plain.size());
    EXPECT_EQ(g.prop(EK_STREAM_PROP_UNCOMPRESSED_SIZE), -1);
    ASSERT_EQ(ek_stream_seek(g.get(), 5000, EK_SEEK_SET), EK_OK);
    EXPECT_EQ(ek_stream_seek(g.get(), size + 1, EK_SEEK_SET), EK_SEEK_ERROR);
    EXPECT_EQ(ek_stream_tell(g.get()), 5000) << "a failed seek leaves the position";
    EXPECT_EQ(g.read(10), slice(f.plain, 5000, 10));
    EXPECT_EQ(ek_stream_seek(g.get(), -1, EK_SEEK_END), EK_OK);
    EXPECT_EQ(g.prop(EK_STREAM_PROP_UNCOMPRESSED_SIZE), size);
    EXPECT_EQ(g.read(10), slice(f.plain, f.plain.size() - 1, 10));
    EXPECT_EQ(ek_stream_seek(g.get(), 1, EK_SEEK_END), EK_SEEK_ERROR);
    EXPECT_EQ(ek_stream_seek(g.get(), -size - 1, EK_SEEK_END), EK_SEEK_ERROR);
    EXPECT_EQ(ek_stream_tell(g.get()), size);
    EXPECT_EQ(ek_stream_seek(g.get(), -size, EK_SEEK_CUR), EK_OK);
    EXPECT_EQ(g.read(10), slice(f.plain, 0, 10));
    EXPECT_EQ(ek_stream_seek(g.get(), 0, 7), EK_SEEK_ERROR);
    EXPECT_EQ(ek_stream_gzindex_build(g.get()), EK_OK);
    EXPECT_EQ(ek_stream_tell(g.get()), 10) << "building leaves the position";
    EXPECT_EQ(g.read(10), slice(f.plain, 10, 10));
    EXPECT_EQ(g.prop(EK_STREAM_PROP_TOTAL_OUT), 31);  // the read at the end gave 1
    EXPECT_GT(g.prop(EK_STREAM_PROP_TOTAL_IN), 0);
}

}  // namespace
