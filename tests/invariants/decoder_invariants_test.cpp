// Decoder invariants through the library: every truncation and every single
// bit flip of a compressed file either fails or yields exactly the original
// bytes; a decoder never returns different bytes with success.
#include <gtest/gtest.h>

#include <sstream>

#include "invariants_support.h"

namespace {

using ek_invariants::Codec;
using ek_invariants::decode;
using ek_invariants::fixtures;
using ek_invariants::read_file;

// Not a file: the zstd stream module's own output for the text of check.zst.
constexpr const char *kModuleFrame = "module.zst";

struct Case {
    const char *name;
    Codec codec;
};

std::ostream &operator<<(std::ostream &os, const Case &c) {
    return os << c.name;
}

// Collects the first few violations of a sweep for one readable message.
class Violations {
  public:
    void add(const std::string &what) {
        if (count_++ < 8)
            text_ << "  " << what << "\n";
    }
    int count() const { return count_; }
    std::string text() const { return text_.str(); }

  private:
    int count_ = 0;
    std::ostringstream text_;
};

class DecoderInvariants : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        std::string name = GetParam().name;
        if (name == kModuleFrame) {
            first_ = all_ = read_file(fixtures() / "check.zst.all");
            packed_ = ek_invariants::zstd_encode(all_);
        } else {
            packed_ = read_file(fixtures() / name);
            first_ = read_file(fixtures() / (name + ".first"));
            all_ = read_file(fixtures() / (name + ".all"));
        }
        first_length_ = ek_invariants::first_unit_length(GetParam().codec, packed_);
    }

    // What a successful read of the whole file must give: the gzip stream
    // stops after its first member, the ISA-L and zstd streams read every
    // member or frame.
    const std::vector<uint8_t> &complete() const {
        return GetParam().codec == Codec::gzip ? first_ : all_;
    }

    // Whether byte `at` is one of the two magic bytes of a second gzip
    // member. The ISA-L stream ends cleanly at bytes after a member that do
    // not begin with the whole magic (they count as trailing bytes), so a
    // cut after the first magic byte, or a flip of either, reads as the
    // first member alone.
    bool next_magic(size_t at) const {
        return GetParam().codec == Codec::gzip_isal && first_length_ < packed_.size() &&
               at >= first_length_ && at - first_length_ < 2;
    }

    std::vector<uint8_t> packed_, first_, all_;
    size_t first_length_ = 0;
};

TEST_P(DecoderInvariants, IntactFileReadsBack) {
    auto d = decode(GetParam().codec, packed_);
    EXPECT_TRUE(d.ok);
    EXPECT_TRUE(d.close_agrees);
    EXPECT_EQ(d.out, complete());
}

// Cut anywhere, the file fails, unless the cut falls where a whole gzip
// member or zstd frame ends: then the read is the units before the cut.
TEST_P(DecoderInvariants, EveryTruncationFailsOrEndsOnAUnit) {
    Violations bad;
    for (size_t length = 0; length < packed_.size(); length++) {
        std::vector<uint8_t> cut(packed_.begin(), packed_.begin() + static_cast<ptrdiff_t>(length));
        auto d = decode(GetParam().codec, cut);
        if (!d.close_agrees)
            bad.add("cut at " + std::to_string(length) + ": close disagrees");
        bool whole_first = length >= first_length_;
        if (GetParam().codec == Codec::zstd)
            whole_first = length == first_length_;
        if (GetParam().codec == Codec::gzip_isal)
            whole_first = length == first_length_ ||
                          (length == first_length_ + 1 && next_magic(first_length_));
        if (!whole_first && d.ok) {
            bad.add("cut at " + std::to_string(length) + ": success with " +
                    std::to_string(d.out.size()) + " bytes");
        } else if (whole_first && (!d.ok || d.out != first_)) {
            bad.add("cut at " + std::to_string(length) + " (after the first unit): not its data");
        }
    }
    EXPECT_EQ(bad.count(), 0) << GetParam().name << " (" << packed_.size() << " bytes):\n"
                              << bad.text();
}

TEST_P(DecoderInvariants, EveryBitFlipFailsOrGivesTheOriginal) {
    Violations bad;
    int failures = 0;
    for (size_t at = 0; at < packed_.size(); at++) {
        for (int bit = 0; bit < 8; bit++) {
            std::vector<uint8_t> flipped = packed_;
            flipped[at] ^= static_cast<uint8_t>(1u << bit);
            auto d = decode(GetParam().codec, flipped);
            if (!d.close_agrees)
                bad.add("byte " + std::to_string(at) + " bit " + std::to_string(bit) +
                        ": close disagrees");
            if (!d.ok) {
                failures++;
            } else if (d.out != complete() && !(next_magic(at) && d.out == first_)) {
                bad.add("byte " + std::to_string(at) + " bit " + std::to_string(bit) +
                        ": success with different bytes (" + std::to_string(d.out.size()) + ")");
            }
        }
    }
    EXPECT_EQ(bad.count(), 0) << GetParam().name << " (" << packed_.size() << " bytes):\n"
                              << bad.text();
    // Sanity of the sweep itself: flips inside the data are caught.
    EXPECT_GT(failures, static_cast<int>(packed_.size()));
}

// Without a content checksum a zstd frame cannot catch a flipped literal;
// the module must write one (Frame_Header_Descriptor bit 2).
TEST(ZstdModuleFrames, CarryTheContentChecksum) {
    auto frame = ek_invariants::zstd_encode(read_file(fixtures() / "stored.gz.all"));
    ASSERT_GT(frame.size(), 4u);
    EXPECT_NE(frame[4] & 0x04, 0) << "frame header descriptor " << int(frame[4]);
}

// Every gzip file goes through both gzip readers.
const Case kCases[] = {
    {"multiblock.gz", Codec::gzip},      {"stored.gz", Codec::gzip},
    {"members.gz", Codec::gzip},         {"fields.gz", Codec::gzip},
#ifdef EK_HAVE_ISAL
    {"multiblock.gz", Codec::gzip_isal}, {"stored.gz", Codec::gzip_isal},
    {"members.gz", Codec::gzip_isal},    {"fields.gz", Codec::gzip_isal},
#endif
    {"check.zst", Codec::zstd},          {"frames.zst", Codec::zstd},
    {kModuleFrame, Codec::zstd},
};

INSTANTIATE_TEST_SUITE_P(Files, DecoderInvariants, ::testing::ValuesIn(kCases),
                         [](const auto &test_param) {
                             std::string name = test_param.param.name;
                             for (char &c : name)
                                 if (c == '.')
                                     c = '_';
                             if (test_param.param.codec == Codec::gzip_isal)
                                 name += "_isal";
                             return name;
                         });

}  // namespace
