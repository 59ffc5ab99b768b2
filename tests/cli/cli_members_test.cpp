// Extraction reads every member of a gzip file, warns about (and ignores)
// data after the last member, and treats truncated or corrupt data as the
// error it is, without leaving any output behind.

#include <string>
#include <vector>

#include "cli_support.h"

namespace cli_test {
namespace {

constexpr int kStreamError = 255;  // -1

class Members : public CliTest {
  protected:
    // Runs "wendle -x in.gz" on `gz` and returns the run.
    RunResult extract(const std::string &gz) {
        write_file(dir_ / "in.gz", gz);
        return run_wendle({"-x", "in.gz"}, dir_);
    }
    static std::string lines(const std::string &tail) {
        return kBanner + "-x in.gz \nDecompressing to in\n" + tail;
    }
};

TEST_F(Members, ExtractsEveryMember) {
    // A first member larger than the deflate stream's read-ahead, so that
    // the next member begins inside a buffer it already holds, an empty
    // member, and members written by wendle itself.
    const std::string big = text_bytes(90000) + random_bytes(40000, 3);
    const std::string small = "second member\n";
    write_file(dir_ / "own", small);
    ASSERT_EQ(run_wendle({"-1", "own"}, dir_).status, 0);
    const std::string own = read_file(dir_ / "own.gz");

    struct MemberCase {
        const char *name;
        std::string gz;
        std::string out;
    };
    const std::vector<MemberCase> cases = {
        {"two", gzip_of(big, "", dir_) + gzip_of(small, "-n", dir_), big + small},
        {"three with empty",
         gzip_of(small, "", dir_) + gzip_of("", "", dir_) + gzip_of(big, "-1", dir_), small + big},
        {"wendle's own", own + own + own, small + small + small},
        {"many small",
         [&] {
             std::string gz;
             for (int i = 0; i < 40; ++i)
                 gz += own;
             return gz;
         }(),
         [&] {
             std::string out;
             for (int i = 0; i < 40; ++i)
                 out += small;
             return out;
         }()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = extract(c.gz);
        EXPECT_EQ(run.out, lines("Operation completed successfully\n"));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(read_file(dir_ / "in"), c.out);
        // The same bytes as gzip sees them.
        EXPECT_EQ(gunzip_file(dir_ / "in.gz", dir_), c.out);
    }
}

TEST_F(Members, IgnoresTrailingDataWithAWarning) {
    const std::string body = text_bytes(70000);
    const std::string gz = gzip_of(body, "", dir_);
    const std::string warning =
        "Warning: trailing data after the last gzip member of in.gz ignored\n"
        "Operation completed successfully\n";
    for (const std::string &tail : {std::string("garbage"), std::string(1024, '\0'),
                                    std::string("\x1f"), std::string("\x8b\x1f", 2)}) {
        SCOPED_TRACE(tail.size());
        const RunResult run = extract(gz + gzip_of("x", "", dir_) + tail);
        EXPECT_EQ(run.out, lines(warning));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(read_file(dir_ / "in"), body + "x");
    }
}

TEST_F(Members, TruncatedOrCorruptIsAnError) {
    const std::string body = text_bytes(60000) + random_bytes(30000, 11);
    const std::string gz = gzip_of(body, "", dir_);
    const size_t n = gz.size();
    const std::string second = gzip_of("second", "", dir_);

    struct BadCase {
        std::string name;
        std::string gz;
        int zlib_error;  // -5 input ended early, -3 corrupt
    };
    std::vector<BadCase> cases;
    for (const size_t cut : {size_t{0}, size_t{1}, size_t{2}, size_t{9}, size_t{10}, size_t{20},
                             n / 2, n - 9, n - 8, n - 5, n - 4, n - 1}) {
        cases.push_back({"cut at " + std::to_string(cut), gz.substr(0, cut), -5});
    }
    std::string bad_crc = gz;
    bad_crc[n - 8] = static_cast<char>(bad_crc[n - 8] ^ 1);
    cases.push_back({"bad CRC", bad_crc, -3});
    std::string bad_length = gz;
    bad_length[n - 4] = static_cast<char>(bad_length[n - 4] ^ 1);
    cases.push_back({"bad length", bad_length, -3});
    std::string bad_data = gz;
    bad_data[n / 2] = static_cast<char>(bad_data[n / 2] ^ 0x55);
    cases.push_back({"corrupt data", bad_data, -3});
    cases.push_back({"second member cut", gz + second.substr(0, second.size() - 3), -5});
    cases.push_back({"second member only a magic", gz + "\x1f\x8b", -5});
    cases.push_back({"second member corrupt",
                     gz + std::string("\x1f\x8b\x09\x00", 4) + "garbage after it", -3});

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // An existing target keeps its contents.
        write_file(dir_ / "in", "precious");
        RunResult run = extract(c.gz);
        EXPECT_EQ(run.status, kStreamError);
        const std::string error = "Error -1 in zlib stream (";
        ASSERT_NE(run.out.find(error), std::string::npos) << run.out;
        EXPECT_EQ(run.out, lines(error + std::to_string(c.zlib_error) + ")\n"));
        EXPECT_EQ(read_file(dir_ / "in"), "precious");
        // And no target is made where there was none.
        fs::remove(dir_ / "in");
        run = extract(c.gz);
        EXPECT_EQ(run.status, kStreamError);
        EXPECT_FALSE(fs::exists(dir_ / "in"));
    }
}

// A pipe or FIFO carries the same gzip file as a regular file does, with the
// same files, lines and status: the bytes read past a member's end are used
// again, not sought back to. Each case runs as a regular file, a FIFO, and
// standard input redirected from the file (seekable) and fed by a pipe.
TEST_F(Members, PipeExtractsAsTheSameBytesInAFile) {
    const std::string big = text_bytes(90000) + random_bytes(40000, 5);
    const std::string one = gzip_of(big, "", dir_);
    const std::string two = gzip_of("second\n", "-n", dir_);
    std::string many;
    for (int i = 0; i < 30; ++i)
        many += two;

    struct PipeCase {
        const char *name;
        std::string gz;
        int status;
        bool warns;
    };
    const std::vector<PipeCase> cases = {
        {"one member", one, 0, false},
        {"two members", one + two, 0, false},
        {"empty member between", two + gzip_of("", "", dir_) + one, 0, false},
        {"many small members", many + one + many, 0, false},
        {"trailing garbage", one + two + "garbage", 0, true},
        {"one trailing byte", one + "\x1f", 0, true},
        {"trailing zeros", one + std::string(40000, '\0'), 0, true},
        {"truncated second member", one + two.substr(0, two.size() - 5), kStreamError, false},
    };
    struct Way {
        const char *name;
        const char *command;  // run in a folder of its own; ../in.bytes holds the case
    };
    // in.gz as a link to /dev/stdin gives all four runs the same name.
    const Way ways[] = {
        {"file", "cp ../in.bytes in.gz && $W -x in.gz"},
        {"fifo", "mkfifo in.gz && { cat ../in.bytes > in.gz & } && $W -x in.gz"},
        {"redirected stdin", "ln -s /dev/stdin in.gz && $W -x in.gz < ../in.bytes"},
        {"pipe to stdin", "ln -s /dev/stdin in.gz && cat ../in.bytes | $W -x in.gz"},
    };
    struct Outcome {
        std::string log;
        int status;
        bool exists;
        std::string target;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir_ / "in.bytes", c.gz);
        std::vector<Outcome> outcomes;
        for (const auto &way : ways) {
            const fs::path folder = dir_ / way.name;
            fs::remove_all(folder);
            fs::create_directory(folder);
            const int status =
                shell(std::string("W=") + WENDLE_PATH + "; " + way.command + " > log", folder);
            const bool exists = fs::exists(folder / "in");
            outcomes.push_back({read_file(folder / "log"), status, exists,
                                exists ? read_file(folder / "in") : ""});
        }
        for (size_t i = 0; i < outcomes.size(); ++i) {
            SCOPED_TRACE(ways[i].name);
            EXPECT_EQ(outcomes[i].status, c.status) << outcomes[i].log;
            EXPECT_EQ(outcomes[i].exists, c.status == 0);
            EXPECT_EQ(outcomes[i].log.find("Warning: trailing data") != std::string::npos, c.warns);
        }
        // Each way against the same bytes in a regular file.
        for (size_t i = 1; i < outcomes.size(); ++i) {
            SCOPED_TRACE(ways[i].name);
            EXPECT_EQ(outcomes[i].log, outcomes[0].log);
            EXPECT_EQ(outcomes[i].status, outcomes[0].status);
            EXPECT_EQ(outcomes[i].exists, outcomes[0].exists);
            EXPECT_EQ(outcomes[i].target, outcomes[0].target);
        }
        if (c.status == 0 && !c.warns) {
            EXPECT_EQ(outcomes[0].target, gunzip_file(dir_ / "in.bytes", dir_));
        }
    }
}

}  // namespace
}  // namespace cli_test
