// The command lines a gzip or pigz user types, slips and hostile inputs
// included, in one table: each row gives ekgz's exit status, the files
// that change (every other file must keep its bytes, and no file may
// appear), whether anything is said on standard error, and where a peer
// takes the same command line, the peer must end the same way. A slip must
// never compress or remove a file: most rows that refuse expect no change.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ekgz_support.h"

namespace ekgz_test {
namespace {

// What a row expects on standard error.
enum class Said {
    nothing,  // standard error is empty
    message,  // one or more "ekgz: " lines (any wording from a peer)
    verbose,  // -v's lines, in gzip's form
};

struct Row {
    const char *name;
    const char *setup;  // shell run in the directory first ("" for none)
    const char *args;   // after the program's name, or where "{}" stands for it
    int status;
    // The files that change, space-separated: "NAME=a" holds fixture a's
    // bytes, "NAME=gz:a" is gzip data of them, "NAME=*" exists, "-NAME" is
    // gone. Every other file keeps its bytes (those after the setup); no
    // other file appears.
    const char *changes;
    Said said;
    const char *says;    // a part of standard error ("" for any)
    const char *output;  // shell whose output standard output must equal ("" for any)
    const char *peers;   // "gzip", "pigz", "gzip pigz": who must end the same way
};

// The fixture: a (text and noise), its gzip file, its BGZF file, and a file
// named as a subcommand.
void make_fixtures(const fs::path &dir) {
    write_file(dir / "a", mixed_bytes(200000, 11));
    write_file(dir / "cat", "a file named cat\n");
    ASSERT_EQ(sh("gzip -k a && bgzip -c a > big.bgz", dir).status, 0);
}

// The fixture directory, made once and copied for every run.
const fs::path &fixture_dir() {
    static ek_test::TempDir made;
    static const bool done = [] {
        make_fixtures(made.path());
        return true;
    }();
    (void)done;
    return made.path();
}

// Checks `dir` after a run against the row's changes; `who` names the program.
void check_files(const Row &row, const fs::path &dir, const fs::path &before,
                 const std::string &who) {
    std::map<std::string, std::string> expected;  // name -> wanted ("-": gone)
    for (const std::string &name : names_in(before))
        expected[name] = "same";
    std::istringstream changes(row.changes);
    std::string change;
    while (changes >> change) {
        if (change[0] == '-') {
            expected[change.substr(1)] = "-";
            continue;
        }
        const size_t equals = change.find('=');
        expected[change.substr(0, equals)] = change.substr(equals + 1);
    }
    std::vector<std::string> want;
    for (const auto &[name, wanted] : expected) {
        if (wanted != "-")
            want.push_back(name);
    }
    EXPECT_EQ(names_in(dir), want) << who << ": the files differ";
    for (const auto &[name, wanted] : expected) {
        if (wanted == "-" || wanted == "*" || !fs::is_regular_file(dir / name) ||
            fs::is_symlink(dir / name))
            continue;
        const std::string got = read_file(dir / name);
        if (wanted == "same") {
            EXPECT_TRUE(got == read_file(before / name)) << who << ": " << name << " changed";
        } else if (wanted.rfind("gz:", 0) == 0) {
            EXPECT_TRUE(gunzipped(got, dir.parent_path()) ==
                        read_file(fixture_dir() / wanted.substr(3)))
                << who << ": " << name << " is not gzip of " << wanted.substr(3);
        } else {
            EXPECT_TRUE(got == read_file(fixture_dir() / wanted))
                << who << ": " << name << " differs";
        }
    }
}

// Runs `program` (a shell word) on the row in a fresh copy of the fixture
// and checks everything the row expects.
void check_run(const Row &row, const std::string &program) {
    ek_test::TempDir scratch;
    const fs::path dir = scratch.path() / "run";
    fs::create_directory(dir);
    fs::copy(fixture_dir(), dir, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    if (row.setup[0] != '\0') {
        ASSERT_EQ(sh(row.setup, dir).status, 0) << row.setup;
    }
    // What the setup made is part of the state the row starts from.
    ek_test::TempDir before;
    fs::copy(dir, before.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    std::string command = row.args;
    const size_t at = command.find("{}");
    command = at == std::string::npos ? program + " " + command : command.replace(at, 2, program);
    const Result run = sh(command, dir);
    const bool ekgz = program == "$E";
    EXPECT_EQ(run.status, row.status) << program << ": " << run.err;
    if (row.said == Said::nothing) {
        EXPECT_EQ(run.err, "") << program;
    } else {
        EXPECT_NE(run.err, "") << program;
        if (ekgz && row.said == Said::message) {
            EXPECT_EQ(run.err.rfind("ekgz: ", 0), 0u) << run.err;
        }
        if (ekgz || row.said == Said::verbose) {
            EXPECT_NE(run.err.find(row.says), std::string::npos) << run.err;
        }
    }
    if (row.output[0] != '\0') {
        const Result expected = sh(row.output, before.path());
        EXPECT_TRUE(run.out == expected.out) << program << ": the output differs";
    }
    check_files(row, dir, before.path(), program);
}

using CommandTable = EkgzTest;

TEST_F(CommandTable, EndsAsTheRowSays) {
    const std::vector<Row> rows = {
        // A slip never compresses or removes a file.
        {"options before a subcommand", "", "-v cat --offset 10 --length 5 big.bgz", 0, "",
         Said::nothing, "", "tail -c +11 a | head -c 5", ""},
        {"threads before index", "", "-p2 index big.bgz", 0, "big.bgz.ekidx=*", Said::nothing, "",
         "", ""},
        {"a subcommand's option at the top level", "", "--offset 10 -c a", 1, "", Said::message,
         "subcommand cat", "", ""},
        {"index's option at the top level", "", "-o x a", 1, "", Said::message, "", "", ""},
        {"a file named cat with a top-level option", "", "-k cat", 1, "", Said::message, "./cat",
         "", ""},
        {"a top-level option with a subcommand", "", "cat -d --offset 1 a.gz", 1, "", Said::message,
         "does not take -d", "", ""},
        {"unknown option", "", "--bogus a", 1, "", Said::message, "", "", "gzip"},
        // Levels as pigz reads them, never digit by digit.
        {"-11 is pigz's zopfli", "", "-11 a", 1, "", Said::message, "zopfli", "", ""},
        {"-12", "", "-12 a", 1, "", Said::message, "0 to 9", "", ""},
        {"-19 is no -1 -9", "", "-19 a", 1, "", Said::message, "0 to 9", "", ""},
        {"-0 stores", "rm a.gz", "-0 a", 0, "-a a.gz=gz:a", Said::nothing, "", "", "pigz"},
        {"spacing out of range", "", "index --spacing 1K a.gz", 1, "", Said::message, "64K to 1G",
         "", ""},
        {"spacing out of range at the top", "", "-i --spacing 2G a", 1, "", Said::message,
         "64K to 1G", "", ""},
        // gzip's and pigz's options.
        {"-n", "rm a.gz", "-n a", 0, "-a a.gz=gz:a", Said::nothing, "", "", "gzip pigz"},
        {"-S", "", "-S .foo a", 0, "-a a.foo=gz:a", Said::nothing, "", "", "gzip pigz"},
        {"-d -S", "gzip -S .foo -c a > b.foo", "-d -S .foo b.foo", 0, "-b.foo b=a", Said::nothing,
         "", "", "gzip"},
        {"-b in KiB", "rm a.gz", "-b 64 a", 0, "-a a.gz=gz:a", Said::nothing, "", "", "pigz"},
        {"-b out of range", "", "-b 1 a", 1, "", Said::message, "32 to 16384", "", ""},
        {".z", "cp a.gz b.z", "-d b.z", 0, "-b.z b=a", Said::nothing, "", "", "gzip pigz"},
        {"-gz", "cp a.gz b-gz", "-d b-gz", 0, "-b-gz b=a", Said::nothing, "", "", "gzip pigz"},
        {".tgz", "cp a.gz b.tgz", "-d b.tgz", 0, "-b.tgz b.tar=a", Said::nothing, "", "",
         "gzip pigz"},
        {".taz", "cp a.gz b.taz", "-d b.taz", 0, "-b.taz b.tar=a", Said::nothing, "", "", "gzip"},
        // The name and time in the header, as gzip -N restores them and gzip
        // -lv shows them: stored by default, -n stores neither, pigz's -m no
        // time; standard input has no name, BGZF stores neither, as bgzip.
        {"the name and time by default", "cp a b && touch -d @1577934245 b",
         "{} b && mv b.gz x.gz && gzip -N -d x.gz && stat -c %Y b", 0, "", Said::nothing, "",
         "echo 1577934245", "gzip pigz"},
        {"-N in compression is the default", "rm a.gz && cp a b",
         "-N b && mv b.gz x.gz && gzip -lvN x.gz | awk 'NR == 2 {print $NF}'", 0, "-b x.gz=gz:a",
         Said::nothing, "", "echo b", "gzip pigz"},
        {"-n stores no name or time", "rm a.gz && touch -d @1577934245 a",
         "-n -k a && od -An -tx1 -j3 -N5 a.gz", 0, "a.gz=gz:a", Said::nothing, "",
         "echo ' 00 00 00 00 00'", "gzip pigz"},
        {"-m stores the name, no time", "rm a.gz", "-m -k a && od -An -tx1 -j3 -N5 a.gz", 0,
         "a.gz=gz:a", Said::nothing, "", "echo ' 08 00 00 00 00'", "pigz"},
        {"-N -n: the last wins", "rm a.gz && cp a b",
         "-N -n b && mv b.gz x.gz && gzip -lvN x.gz | awk 'NR == 2 {print $NF}'", 0, "-b x.gz=gz:a",
         Said::nothing, "", "echo x", "gzip pigz"},
        {"standard input stores no name", "", "{} -c < a | od -An -tx1 -j3 -N1", 0, "",
         Said::nothing, "", "echo ' 00'", "gzip pigz"},
        {"--bgzf stores no name or time", "rm a.gz && touch -d @1577934245 a",
         "--bgzf -k a && od -An -tx1 -N16 a.gz", 0, "a.gz=gz:a a.gz.gzi=*", Said::nothing, "",
         "bgzip -c a | od -An -tx1 -N16", ""},
        {"-dN restores the stored name", "cp a orig && gzip orig && mv orig.gz x.gz", "-dN x.gz", 0,
         "-x.gz orig=a", Said::nothing, "", "", "gzip pigz"},
        {"-dN takes no directory from the header",
         "cp a orig && gzip orig && python3 -c \"d = bytearray(open('orig.gz', 'rb').read()); "
         "d[10:14] = b'../o'; open('x.gz', 'wb').write(d)\" && rm orig.gz",
         "-dN x.gz", 0, "-x.gz o=a", Said::nothing, "", "", ""},
        {"-r", "mkdir d && cp a d/ && cp a.gz d/b.gz", "-r d && ls d", 0, "", Said::nothing, "",
         "printf 'a.gz\\nb.gz\\n'", "gzip"},
        {"-v says the ratio", "", "-v -k -f a", 0, "a.gz=gz:a", Said::verbose, "% -- created a.gz",
         "", "gzip"},
        {"-v says the ratio and what it replaced", "rm a.gz", "-v a", 0, "-a a.gz=gz:a",
         Said::verbose, "% -- replaced with a.gz", "", "gzip"},
        {"-tv", "", "-tv a.gz", 0, "", Said::verbose, "a.gz:\t OK", "", "gzip"},
        {"--rsyncable refused", "", "--rsyncable a", 1, "", Said::message, "rsync", "", ""},
        {"-K refused", "", "-K a", 1, "", Said::message, "zip", "", ""},
        // Hostile files.
        {"-t writes no index", "", "-t -i a.gz", 0, "", Said::nothing, "", "", ""},
        {"a foreign index beside",
         "pigz -0 -c < a > s.gz && tr a-z b-za < a > b && pigz -0 -c < b > o.gz && "
         "$E index --format indexed_gzip --spacing 64K -o s.gz.ekidx o.gz && rm b o.gz",
         "-dc s.gz", 2, "", Said::message, "ignored", "cat a", ""},
        {"a length past what a size holds", "", "cat --offset 10 --length 9223372036854775807 a.gz",
         2, "", Said::message, "past the end", "tail -c +11 a", ""},
        {"a range past what a size holds", "", "cat --range 0-9223372036854775807 a.gz", 2, "",
         Said::message, "past the end", "cat a", ""},
        {"-d of a symbolic link", "ln -s a.gz l.gz", "-d l.gz", 1, "", Said::message, "", "",
         "gzip"},
        {"a hard-linked source", "cp a h && ln h h2", "h", 2, "", Said::message, "", "", "gzip"},
        {"a set-user-ID source", "cp a s && chmod u+s s", "s", 2, "", Said::message, "", "",
         "gzip"},
        {"a sticky source", "cp a t && chmod +t t", "t", 2, "", Said::message, "", "", "gzip"},
        {"a hard-linked .gz", "ln a.gz b.gz", "-dk a.gz", 2, "", Said::message, "", "", "gzip"},
        {"zero padding tested", "cp a.gz z.gz && head -c 1000 /dev/zero >> z.gz", "-t z.gz", 0, "",
         Said::nothing, "", "", "gzip"},
        {"zero padding decompressed", "cp a.gz z.gz && head -c 1000 /dev/zero >> z.gz", "-d z.gz",
         0, "-z.gz z=a", Said::nothing, "", "", "gzip"},
        {"garbage after the last member", "cp a.gz z.gz && printf garbage >> z.gz", "-t z.gz", 2,
         "", Said::message, "trailing garbage", "", "gzip"},
        // Index files stay true and beside the right file.
        {"-f replaces the index", "rm a.gz && $E -k -i a", "-f -k a", 0, "a.gz=gz:a -a.gz.ekidx",
         Said::nothing, "", "", ""},
        {"-d removes the index", "rm a.gz && $E -k -i a && rm a", "-d a.gz", 0,
         "a=a -a.gz -a.gz.ekidx", Said::nothing, "", "", ""},
        {"-c -i has no name for the index", "", "-c -i a > o.gz", 2, "o.gz=gz:a", Said::message,
         "-I", "", ""},
        {"-c -I names the index", "", "-c -I o.gz.ekidx a > o.gz", 0, "o.gz=gz:a o.gz.ekidx=*",
         Said::nothing, "", "", ""},
        {"--bgzf -c writes no .gzi beside the input", "", "--bgzf -c a > o.gz", 0, "o.gz=gz:a",
         Said::nothing, "", "", ""},
        // Standard input, and an index of any format named with -I.
        {"cat of standard input", "", "cat a.gz | {} cat --offset 5 --length 10 -", 0, "",
         Said::nothing, "", "tail -c +6 a | head -c 10", ""},
        {"index of standard input", "", "cat a.gz | {} index -o s.idx -", 0, "s.idx=*",
         Said::nothing, "", "", ""},
        {"index of standard input needs -o", "", "index - < a.gz", 1, "", Said::message, "-o", "",
         ""},
        // An index without span CRCs is checked once, and saved beside the
        // file with them; one the file does not match is ignored with a
        // warning.
        {"cat through indexed_gzip's index",
         "$E index --format indexed_gzip --spacing 64K -o ig a.gz",
         "cat -I ig --range 70000-70009 a.gz", 0, "ig=* a.gz.ekidx=*", Said::nothing, "",
         "tail -c +70001 a | head -c 10", ""},
        {"cat through indexed_gzip's index of a changed file",
         "pigz -0 -c a > s.gz && $E index --format indexed_gzip --spacing 64K -o ig s.gz && "
         "printf X | dd of=s.gz bs=1 seek=150000 conv=notrunc 2>/dev/null",
         "cat -I ig --range 140000-160000 s.gz", 2, "s.gz=* ig=*", Said::message, "does not match",
         "", ""},
        {"-d through a .gzi beside", "bgzip -c a > b.gz && bgzip -r b.gz", "-dk -p2 b.gz", 0,
         "b=a b.gz=* b.gz.gzi=*", Said::nothing, "", "", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.name) + ": " + row.args);
        check_run(row, "$E");
        std::istringstream peers(row.peers);
        std::string peer;
        while (peers >> peer)
            check_run(row, peer);
    }
}

// -l gives the true uncompressed size of every kind of file, and says where
// it came from with -v.
TEST_F(CommandTable, ListGivesTheTrueSize) {
    fs::copy(fixture_dir(), dir_, fs::copy_options::recursive);
    ASSERT_EQ(sh("$E -c a > e.gz && (gzip -c a; gzip -c a) > m.gz && bgzip -c a > b.gz && "
                 "$E -c -I i.gz.ekidx a > i.gz && cp b.gz g.gz && bgzip -r g.gz",
                 dir_)
                  .status,
              0);
    const auto size = static_cast<long long>(fs::file_size(dir_ / "a"));
    const struct {
        const char *args;
        long long uncompressed;
        const char *from;
    } cases[] = {
        {"$E -lv e.gz", size, "decoded"}, {"$E -lv m.gz", 2 * size, "decoded"},
        {"$E -lv b.gz", size, "chain"},   {"$E -lv i.gz", size, "index"},
        {"$E -lv g.gz", size, "index"},   {"cat e.gz | $E -lv -", size, "decoded"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        const Result run = sh(c.args, dir_);
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string line = run.out.substr(run.out.find('\n') + 1);
        long long compressed = 0;
        long long uncompressed = 0;
        double ratio = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lld %lld %lf", &compressed, &uncompressed, &ratio), 3)
            << run.out;
        EXPECT_EQ(uncompressed, c.uncompressed);
        EXPECT_GT(ratio, 0.0) << run.out;
        EXPECT_NE(line.find(c.from), std::string::npos) << run.out;
    }
}

// The output is readable by the source's group only: a source of another
// group than the process's gives that group to its output.
TEST_F(CommandTable, OutputKeepsTheSourceGroup) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs a group the process may give (run as root)";
    fs::copy(fixture_dir() / "a", dir_ / "g");
    const gid_t other = getegid() == 4 ? 5 : 4;
    ASSERT_EQ(chown((dir_ / "g").c_str(), static_cast<uid_t>(-1), other), 0);
    ASSERT_EQ(chmod((dir_ / "g").c_str(), 0640), 0);
    const Result run = sh("$E -i g", dir_);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char *name : {"g.gz", "g.gz.ekidx"}) {
        struct stat info {};
        ASSERT_EQ(stat((dir_ / name).c_str(), &info), 0);
        EXPECT_EQ(info.st_gid, other) << name;
        EXPECT_EQ(info.st_mode & 0777, 0640u) << name;
    }
}

}  // namespace
}  // namespace ekgz_test
