// Decoder invariants through the wendle program, on a sample of truncations
// and bit flips of each gzip fixture: whenever `wendle -x` exits with 0 the
// extracted file holds exactly the original bytes (every member), and
// whenever it fails an existing target keeps its old contents and nothing
// else is left in the destination.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

#include "invariants_support.h"

namespace fs = std::filesystem;

namespace {

using ek_invariants::fixtures;
using ek_invariants::read_file;
using ek_invariants::write_file;

struct Mutation {
    std::string label;
    std::vector<uint8_t> bytes;
};

// Cuts and flips spread over the header, the data, the first member's
// trailer and whatever follows it.
std::vector<Mutation> sample(const std::vector<uint8_t> &packed, size_t first_length) {
    std::vector<Mutation> out{{"intact", packed}};
    std::set<size_t> cuts = {
        0, 5, 10, first_length / 2, first_length - 8, first_length - 1, packed.size() - 1};
    for (size_t cut : cuts)
        if (cut < packed.size())
            out.push_back({"cut at " + std::to_string(cut),
                           {packed.begin(), packed.begin() + static_cast<ptrdiff_t>(cut)}});
    const std::pair<size_t, int> flips[] = {
        {3, 6},                  // a reserved header flag
        {4, 0},                  // the modification time
        {first_length / 3, 2},   // compressed data
        {first_length / 2, 7},   // compressed data
        {first_length - 7, 1},   // the CRC-32
        {first_length - 2, 0},   // the length
        {first_length, 0},       // the next member's magic, when there is one
        {first_length + 20, 4},  // the next member's data
    };
    for (auto [at, bit] : flips) {
        if (at >= packed.size())
            continue;
        std::vector<uint8_t> flipped = packed;
        flipped[at] ^= static_cast<uint8_t>(1u << bit);
        out.push_back({"flip byte " + std::to_string(at) + " bit " + std::to_string(bit),
                       std::move(flipped)});
    }
    return out;
}

std::set<std::string> names_in(const fs::path &dir) {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename());
    return names;
}

class WendleInvariants : public ::testing::TestWithParam<const char *> {};

TEST_P(WendleInvariants, ExitZeroMeansTheOriginalAndFailureLeavesTheTarget) {
    const std::string name = GetParam();
    const auto packed = read_file(fixtures() / name);
    const auto all = read_file(fixtures() / (name + ".all"));
    const size_t first_length =
        ek_invariants::first_unit_length(ek_invariants::Codec::gzip, packed);
    const std::vector<uint8_t> old_contents = {'o', 'l', 'd', '\n'};
    int successes = 0;

    for (const auto &m : sample(packed, first_length)) {
        SCOPED_TRACE(name + ", " + m.label);
        ek_invariants::TempDir dir;
        fs::create_directory(dir.path() / "out");
        write_file(dir.path() / "case.gz", m.bytes);
        write_file(dir.path() / "out" / "case", old_contents);

        std::string command = "cd '" + dir.path().string() +
                              "' && '" EK_WENDLE_PATH "' -x -d out case.gz > log.txt 2>&1";
        int raw = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(raw));
        int status = WEXITSTATUS(raw);

        EXPECT_EQ(names_in(dir.path() / "out"), std::set<std::string>{"case"})
            << "status " << status;
        auto target = read_file(dir.path() / "out" / "case");
        if (status == 0) {
            successes++;
            // A damaged magic number of a later member turns the rest into
            // data after the last member, which is ignored with a warning:
            // then the output is the members before it, and the run says so.
            const auto log = read_file(dir.path() / "log.txt");
            const std::string printed(log.begin(), log.end());
            const bool warned = printed.find("Warning: trailing data after the last gzip member") !=
                                std::string::npos;
            const bool whole_members_before =
                target.size() < all.size() && std::equal(target.begin(), target.end(), all.begin());
            EXPECT_TRUE(target == all || (warned && whole_members_before))
                << "exit 0 with " << target.size() << " bytes, not the " << all.size()
                << " original ones";
        } else {
            EXPECT_TRUE(target == old_contents)
                << "failed with status " << status << " and changed the existing target";
        }
    }
    EXPECT_GE(successes, 1);  // at least the intact file
}

INSTANTIATE_TEST_SUITE_P(Files, WendleInvariants,
                         ::testing::Values("multiblock.gz", "stored.gz", "members.gz", "fields.gz"),
                         [](const auto &test_param) {
                             std::string n = test_param.param;
                             return n.substr(0, n.find('.'));
                         });

}  // namespace
