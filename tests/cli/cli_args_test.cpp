// The command line, end to end: what each command line prints, the status it
// ends with, and the files it leaves.

#include <string>
#include <vector>

#include "cli_support.h"
#include "wendle.h"

namespace cli_test {
namespace {

// Exit statuses are the low eight bits of the tool's negative error codes: -109 & 0xff is 147,
// -111 gives 145, and -1 gives 255.
constexpr int kSupportError = 147;  // -109
constexpr int kOpenError = 145;     // -111
constexpr int kStreamError = 255;   // -1

const std::string kAlpha = "alpha text\n";
const std::string kDirText = "text in dir\n";
const std::string kArchive = "inside the archive\n";

// One command line run in a fresh fixture, with the output and exit status it must give and the
// state of the files after it.
struct CommandCase {
    std::vector<std::string> args;
    std::string out;  // after the banner
    // The exit status of the process, compared with the run's status as an int in 0 to 255.
    int status;
    // Files afterwards: exact contents, gzip data and its contents, files of
    // the fixture left as they were, files that do not exist.
    std::vector<std::pair<std::string, std::string>> contents;
    // Each pair names a file that must hold gzip data and the text it must decompress to. The file
    // is checked by its decompressed contents, not by its bytes.
    std::vector<std::pair<std::string, std::string>> gzipped;
    // Read before the run and compared byte for byte after it.
    std::vector<std::string> unchanged;
    std::vector<std::string> absent;
};

// The fixture files cover several cases: a plain file and its gzip, the same pair in a
// subdirectory, gzip data named without a .gz suffix, and a .gz file that is not gzip data.
class CommandLine : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        write_file(dir_ / "a.txt", kAlpha);
        write_file(dir_ / "a.txt.gz", gzip_of(kAlpha, "", dir_));
        fs::create_directory(dir_ / "dir");
        write_file(dir_ / "dir/a.txt", kDirText);
        // The subdirectory's gzip is made with the "-n" option, while the others get an empty
        // option string.
        write_file(dir_ / "dir/a.txt.gz", gzip_of(kDirText, "-n", dir_));
        write_file(dir_ / "archive", gzip_of(kArchive, "", dir_));
        write_file(dir_ / "notgz.gz", "this is plain text, not gzip data\n");
    }
};

TEST_F(CommandLine, PrintsAndReturnsAsWritten) {
    const std::string done = "Operation completed successfully\n";
    const std::vector<CommandCase> cases = {
        {{}, kUsage, 0, {}, {}, {}, {}},
        {{"-x"}, "-x \n" + kUsage, 0, {}, {}, {}, {}},
        {{"-d"}, "-d \nFeature not supported\n", kSupportError, {}, {}, {}, {}},
        {{"-d", "out"}, "-d out \n" + kUsage, 0, {}, {}, {}, {"out"}},
        {{"-q", "a.txt"},
         "-q a.txt \nFeature not supported\n",
         kSupportError,
         {},
         {},
         {"a.txt", "a.txt.gz"},
         {}},
        {{"-x", "-q", "-9", "a.txt"},
         "-x -q -9 a.txt \nFeature not supported\n",
         kSupportError,
         {},
         {},
         {"a.txt.gz"},
         {"a"}},
        {{"-", "a.txt"},
         "- a.txt \nFeature not supported\n",
         kSupportError,
         {},
         {},
         {"a.txt.gz"},
         {}},
        {{"-"}, "- \nFeature not supported\n", kSupportError, {}, {}, {}, {}},
        {{"a.txt", "-q"},
         "a.txt \nCompressing to a.txt.gz\n" + done,
         0,
         {},
         {{"a.txt.gz", kAlpha}},
         {},
         {}},
        {{""},
         " \nCompressing to .gz\nError -111 opening source path \n",
         kOpenError,
         {},
         {},
         {},
         {".gz"}},
        {{"-95", "a.txt"},
         "-95 a.txt \nCompressing to a.txt.gz\n" + done,
         0,
         {},
         {{"a.txt.gz", kAlpha}},
         {},
         {}},
        {{"-xyz", "dir/a.txt.gz"},
         "-xyz dir/a.txt.gz \nDecompressing to a.txt\n" + done,
         0,
         {{"a.txt", kDirText}},
         {},
         {},
         {}},
        {{"-dout", "a.txt"}, "-dout a.txt \n" + kUsage, 0, {}, {}, {"a.txt.gz"}, {"out"}},
        {{"-d", "-x", "a.txt"},
         "-d -x a.txt \nCompressing to a.txt.gz\n" + done,
         0,
         {},
         {{"a.txt.gz", kAlpha}},
         {},
         {}},
        {{"-X", "-D", "out", "a.txt.gz"},
         "-X -D out a.txt.gz \nDecompressing to out/a.txt\n" + done,
         0,
         {{"out/a.txt", kAlpha}},
         {},
         {"a.txt"},
         {}},
        {{"-x", "-d", "out/", "dir/a.txt.gz"},
         "-x -d out/ dir/a.txt.gz \nDecompressing to out/a.txt\n" + done,
         0,
         {{"out/a.txt", kDirText}},
         {},
         {},
         {}},
        {{"dir/a.txt"},
         "dir/a.txt \nCompressing to dir/a.txt.gz\n" + done,
         0,
         {},
         {{"dir/a.txt.gz", kDirText}},
         {},
         {"out"}},
        {{"-d", "out/new", "dir/a.txt"},
         "-d out/new dir/a.txt \nCompressing to dir/a.txt.gz\n" + done,
         0,
         {},
         {{"dir/a.txt.gz", kDirText}},
         {},
         {"out/new/a.txt.gz"}},
        {{"-x", "dir/a.txt.gz"},
         "-x dir/a.txt.gz \nDecompressing to a.txt\n" + done,
         0,
         {{"a.txt", kDirText}},
         {},
         {"dir/a.txt.gz"},
         {"dir/a.txt.gz.gz"}},
        {{"-x", "archive"},
         "-x archive \nDecompressing to \nError -111 opening target path \n",
         kOpenError,
         {},
         {},
         {"archive"},
         {}},
        {{"-x", "missing.gz"},
         "-x missing.gz \nDecompressing to missing\nError -111 opening source path missing.gz\n",
         kOpenError,
         {},
         {},
         {},
         {"missing"}},
        {{"-x", "notgz.gz"},
         "-x notgz.gz \nDecompressing to notgz\nError -1 in zlib stream (-3)\n",
         kStreamError,
         {},
         {},
         {"notgz.gz"},
         {"notgz"}},
    };
    // Each case is checked against everything its fields list; empty lists check nothing.
    for (const auto &c : cases) {
        std::string line;
        // Brackets make each argument visible in the trace, so an empty argument shows as "[]"
        // rather than vanishing.
        for (const auto &arg : c.args)
            line += "[" + arg + "] ";
        SCOPED_TRACE("wendle " + line);
        // The fixture is rebuilt for every case, because earlier cases overwrite files such as
        // a.txt.gz and create out/. Without this, later cases would see their leftovers.
        TearDown();
        SetUp();
        // The order matches c.unchanged, so before[i] is the old contents of c.unchanged[i].
        std::vector<std::string> before;
        for (const auto &name : c.unchanged)
            before.push_back(read_file(dir_ / name));
        const RunResult run = run_wendle(c.args, dir_);
        // The echoed arguments each end with a space, which is why every expected text begins with
        // the arguments and " \n".
        EXPECT_EQ(run.out, kBanner + c.out);
        EXPECT_EQ(run.status, c.status);
        for (const auto &[name, bytes] : c.contents)
            EXPECT_EQ(read_file(dir_ / name), bytes) << name;
        for (const auto &[name, bytes] : c.gzipped) {
            EXPECT_EQ(gunzip_file(dir_ / name, dir_), bytes) << name;
        }
        // A case that fails and writes over a fixture file shows up here, even when its output and
        // status match.
        for (size_t i = 0; i < c.unchanged.size(); ++i) {
            EXPECT_EQ(read_file(dir_ / c.unchanged[i]), before[i]) << c.unchanged[i];
        }
        for (const auto &name : c.absent)
            EXPECT_FALSE(fs::exists(dir_ / name)) << name;
    }
}

// The destination is made before the source is looked at, and when
// compressing it plays no part in the target.
TEST_F(CommandLine, DestinationIsMadeEvenWhenItIsNotUsed) {
    // The source is compressed beside itself into dir/a.txt.gz, yet out/new must still exist
    // afterwards.
    RunResult run = run_wendle({"-d", "out/new", "dir/a.txt"}, dir_);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(fs::is_directory(dir_ / "out/new"));
    // The source does not exist, so the run fails with -111. The destination directory must
    // already have been created by then.
    run = run_wendle({"-x", "-d", "made/here", "missing.gz"}, dir_);
    EXPECT_EQ(run.status, kOpenError);
    EXPECT_TRUE(fs::is_directory(dir_ / "made/here"));
}

// Linux gives a program started with an empty argument vector one empty
// argument instead; the tool's handling of argc 0 is therefore also called
// directly, in a child process.
TEST_F(CommandLine, EmptyArgumentVector) {
    RunOptions options;
    options.empty_argv = true;
    RunResult run = run_wendle({}, dir_, options);
    // On Linux the child gets one empty argument, which echoes as an empty line before the usage,
    // so either form of the output is accepted.
    EXPECT_TRUE(run.out == kBanner + "\n" + kUsage || run.out == kBanner + kUsage) << run.out;
    EXPECT_EQ(run.status, 0);

    // Here argc is 0 and argv holds only its null terminator. The tool must still print a bare
    // newline and the usage, and return 0.
    run = run_in_child([] {
        char *argv[] = {nullptr};
        return wendle_main(0, argv);
    });
    EXPECT_EQ(run.out, kBanner + "\n" + kUsage);
    EXPECT_EQ(run.status, 0);
}

// The last level and the last destination win; the level reaches zlib, which
// marks level 9 and level 1 in the gzip header's XFL byte (2 and 4).
TEST_F(CommandLine, LastOptionWins) {
    const std::string text = text_bytes(50000);
    write_file(dir_ / "t", text);
    struct LevelCase {
        std::vector<std::string> args;
        int xfl;
    };
    for (const auto &c : std::vector<LevelCase>{
             {{"-1", "-9", "t"}, 2}, {{"-95", "t"}, 2}, {{"-9", "-1", "t"}, 4}, {{"t"}, 0}}) {
        const RunResult run = run_wendle(c.args, dir_);
        ASSERT_EQ(run.status, 0) << run.out;
        const std::string gz = read_file(dir_ / "t.gz");
        ASSERT_GT(gz.size(), 10u);
        // Byte 8 of the gzip header is XFL. The first argument identifies the case in the failure
        // message.
        EXPECT_EQ(static_cast<uint8_t>(gz[8]), c.xfl) << c.args[0];
        EXPECT_EQ(gunzip_file(dir_ / "t.gz", dir_), text);
    }
    // Given two destinations, only the second is used: t lands in two/ and nothing is written
    // under one/.
    const RunResult run = run_wendle({"-x", "-d", "one", "-d", "two", "t.gz"}, dir_);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir_ / "two/t"), text);
    EXPECT_FALSE(fs::exists(dir_ / "one/t"));
}

}  // namespace
}  // namespace cli_test
