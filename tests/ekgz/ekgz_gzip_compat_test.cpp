// The command line as gzip users know it: each row runs gzip and ekgz with
// the same arguments on the same files, and both must end in the same exit
// status class, leave the same files (same bytes, gzip files compared after
// decompression) and write the same output, with no hidden file left.

#include <cstdio>
#include <string>
#include <vector>

#include "ekgz_support.h"

namespace ekgz_test {
namespace {

// How a row's standard output is compared.
enum class Out {
    raw,      // byte for byte
    gunzip,   // after decompression (gzip data from either program)
    sizes,    // -l: the compressed and uncompressed sizes of each line
    ignored,  // nothing to compare
};

struct CompatCase {
    const char *name;
    const char *args;  // after the program's name
    Out out;
    int status;  // gzip's, which ekgz must match
};

// The fixture files, in `dir`.
void make_fixtures(const fs::path &dir) {
    write_file(dir / "a", mixed_bytes(300000, 1));
    write_file(dir / "b", mixed_bytes(70000, 2));
    write_file(dir / "-dash", "a file whose name starts with a dash\n");
    write_file(dir / "e", "no suffix\n");
    fs::create_directory(dir / "dir");
    ASSERT_EQ(sh("gzip -k a && cp a.gz c.gz && cp a.gz old.gz", dir).status, 0);
    write_file(dir / "old", "an old target\n");
    std::string gz = read_file(dir / "a.gz");
    fs::remove(dir / "a.gz");
    write_file(dir / "cut.gz", gz.substr(0, gz.size() / 2));
    gz[gz.size() / 2] = static_cast<char>(gz[gz.size() / 2] ^ 0x55);
    write_file(dir / "bad.gz", gz);
    write_file(dir / "plain.gz", "not gzip at all\n");
}

// The files every row starts with, made once (gzip headers hold the
// time of their file) and copied for each run.
void make_files(const fs::path &dir) {
    static ek_test::TempDir made;
    static const bool done = [] {
        make_fixtures(made.path());
        return true;
    }();
    (void)done;
    fs::copy(made.path(), dir, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// Lines of -l output reduced to their first two columns.
std::string sizes_of(const std::string &listing) {
    std::string sizes;
    size_t start = listing.find('\n');  // past the heading
    while (start != std::string::npos && start + 1 < listing.size()) {
        const size_t end = listing.find('\n', start + 1);
        const std::string line = listing.substr(start + 1, end - start - 1);
        unsigned long long compressed = 0;
        unsigned long long uncompressed = 0;
        if (std::sscanf(line.c_str(), "%llu %llu", &compressed, &uncompressed) == 2)
            sizes += std::to_string(compressed) + " " + std::to_string(uncompressed) + "\n";
        start = end;
    }
    return sizes;
}

using GzipCompat = EkgzTest;

TEST_F(GzipCompat, OptionsBehaveAsGzipDoes) {
    const std::vector<CompatCase> cases = {
        {"compress in place", "a", Out::raw, 0},
        {"keep", "-k a", Out::raw, 0},
        {"to stdout", "-c a", Out::gunzip, 0},
        {"combined flags", "-9k a", Out::raw, 0},
        {"fast and several files", "--fast a b", Out::raw, 0},
        {"existing target refused", "old", Out::raw, 2},
        {"existing target forced", "-f old", Out::raw, 0},
        {"missing file", "missing", Out::raw, 1},
        {"missing among good files", "missing b", Out::raw, 1},
        {"directory", "dir", Out::raw, 2},
        {"name after --", "-- -dash", Out::raw, 0},
        {"already compressed", "c.gz", Out::raw, 0},
        {"stdin to stdout", "< a", Out::gunzip, 0},
        {"dash is stdin", "-c - < b", Out::gunzip, 0},
        {"decompress", "-d c.gz", Out::raw, 0},
        {"decompress keep", "-dk c.gz", Out::raw, 0},
        {"decompress to stdout", "-dc c.gz", Out::raw, 0},
        {"decompress stdin", "-d < c.gz", Out::raw, 0},
        {"decompress onto an existing file", "-d old.gz", Out::raw, 2},
        {"decompress forced", "-df old.gz", Out::raw, 0},
        {"decompress unknown suffix", "-d e", Out::raw, 2},
        {"corrupt", "-d bad.gz", Out::ignored, 1},
        {"truncated", "-d cut.gz", Out::raw, 1},
        {"not gzip", "-d plain.gz", Out::raw, 1},
        {"corrupt to stdout", "-dc bad.gz", Out::ignored, 1},
        {"test good", "-t c.gz", Out::raw, 0},
        {"test corrupt", "-t bad.gz", Out::raw, 1},
        {"test truncated", "-t cut.gz", Out::raw, 1},
        {"test missing", "-t missing.gz", Out::raw, 1},
        {"list", "-l c.gz old.gz", Out::sizes, 0},
    };
    for (const CompatCase &c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.args);
        ek_test::TempDir gzip_dir;
        ek_test::TempDir ekgz_dir;
        make_files(gzip_dir.path());
        make_files(ekgz_dir.path());
        const Result expected = sh(std::string("gzip ") + c.args, gzip_dir.path());
        const Result run = sh(std::string("$E ") + c.args, ekgz_dir.path());
        ASSERT_EQ(expected.status, c.status) << expected.err;
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status != 0) {
            EXPECT_NE(run.err.find("ekgz: "), std::string::npos) << run.err;
        }
        EXPECT_EQ(names_in(ekgz_dir.path()), names_in(gzip_dir.path()));
        for (const std::string &name : names_in(gzip_dir.path())) {
            if (name == "dir" || !fs::exists(ekgz_dir.path() / name))
                continue;
            const std::string want = read_file(gzip_dir.path() / name);
            const std::string got = read_file(ekgz_dir.path() / name);
            EXPECT_TRUE(gunzipped(got, dir_) == gunzipped(want, dir_)) << name << " differs";
        }
        switch (c.out) {
            case Out::raw:
                EXPECT_TRUE(run.out == expected.out) << "the output differs";
                break;
            case Out::gunzip:
                EXPECT_TRUE(gunzipped(run.out, dir_) == gunzipped(expected.out, dir_))
                    << "the output differs";
                break;
            case Out::sizes:
                EXPECT_EQ(sizes_of(run.out), sizes_of(expected.out)) << run.out;
                break;
            case Out::ignored:
                break;
        }
    }
}

// Messages say what happened in words, prefixed as gzip's are.
TEST_F(GzipCompat, MessagesAreInWords) {
    make_files(dir_);
    const struct {
        const char *args;
        const char *message;
    } cases[] = {
        {"-t cut.gz", "ekgz: cut.gz: unexpected end of file\n"},
        {"-t plain.gz", "ekgz: plain.gz: not in gzip format\n"},
        {"missing", "ekgz: missing: No such file or directory\n"},
        {"old", "ekgz: old.gz: already exists; not overwritten\n"},
        {"dir", "ekgz: dir: is a directory -- ignored\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(sh(std::string("$E ") + c.args, dir_).err, c.message);
    }
    const Result corrupt = sh("$E -t bad.gz", dir_);
    EXPECT_NE(corrupt.err.find("ekgz: bad.gz: invalid compressed data -- "), std::string::npos)
        << corrupt.err;
    EXPECT_EQ(sh("$E -q old", dir_).err, "");
}

}  // namespace
}  // namespace ekgz_test
