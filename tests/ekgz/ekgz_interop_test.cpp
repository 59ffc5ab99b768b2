// gzip files shared with the peers: what ekgz writes, gzip, pigz and igzip
// read; what they write, ekgz reads, on every path (one thread, through an
// index beside the file, building that index); its indexes in indexed_gzip's
// format are read by python's indexed_gzip; an index that does not belong
// to the file is reported once and never used. BGZF goes both ways with
// bgzip, its .gzi included.

#include <string>
#include <vector>

#include "ekgz_support.h"

namespace ekgz_test {
namespace {

using Interop = EkgzTest;

// A file of several deflate blocks and index points at every block
// boundary (the writer's blocks are 128 KiB).
std::string input_bytes() {
    return mixed_bytes(3 * 1024 * 1024 + 12345, 5);
}

TEST_F(Interop, RoundTripsWithThePeers) {
    const std::string input = input_bytes();
    struct RoundTrip {
        const char *name;
        const char *make;  // makes data.gz (and perhaps its index) from data
        const char *read;  // writes what data.gz holds to standard output
    };
    const std::vector<RoundTrip> cases = {
        {"ekgz to gzip", "$E -k -p2 data", "gzip -dc data.gz"},
        {"ekgz to pigz", "$E -k -9 data", "pigz -dc data.gz"},
        {"ekgz to igzip", "$E -k -1 data", "igzip -dc data.gz"},
        {"ekgz level 1 through its index", "$E -k -1 -i --spacing 64K data", "$E -dc -p2 data.gz"},
        {"gzip to ekgz", "gzip -k data", "$E -dc data.gz"},
        {"pigz to ekgz", "pigz -k data", "$E -dc data.gz"},
        {"igzip to ekgz", "igzip -k data", "$E -dc data.gz"},
        {"gzip members to ekgz",
         "head -c 1000000 data | gzip > data.gz && tail -c +1000001 data "
         "| gzip >> data.gz",
         "$E -dc data.gz"},
        {"gzip members, index built, then used",
         "head -c 100 data | gzip > data.gz && tail -c +101 data | pigz >> data.gz && "
         "$E -dk -i --spacing 64K data.gz -c > /dev/null",
         "$E -dc -p2 data.gz"},
        {"pigz, indexed by ekgz index", "pigz -k data && $E index data.gz", "$E -dc -p2 data.gz"},
        {"stdin both ways", "$E < data > data.gz", "$E -d < data.gz"},
        {"every level to gzip", "for l in 1 2 3 4 5 6 7 8 9; do $E -$l -c data > data.$l.gz; done",
         "for l in 1 2 3 4 5 6 7 8 9; do gzip -dc data.$l.gz > data.$l && cmp data data.$l "
         "|| exit 1; done; cat data"},
        // BGZF with its .gzi beside: bgzip checks it and reads a range through
        // the .gzi; ekgz reads it on two threads without an index.
        {"ekgz --bgzf to bgzip", "$E -k --bgzf data && test -s data.gz.gzi && bgzip -t data.gz",
         "bgzip -dc data.gz"},
        {"ekgz --bgzf, a range through its .gzi by bgzip", "$E -k -1 --bgzf data",
         "bgzip -b 0 -s 1000000 data.gz && bgzip -b 1000000 -s 99999999 data.gz"},
        {"ekgz --bgzf to ekgz on two threads", "$E -k -9 --bgzf data && rm data.gz.gzi",
         "$E -dc -p2 data.gz"},
        {"bgzip to ekgz on two threads", "bgzip -k data", "$E -dc -p2 data.gz"},
    };
    for (const RoundTrip &c : cases) {
        SCOPED_TRACE(c.name);
        ek_test::TempDir work;
        write_file(work.path() / "data", input);
        const Result made = sh(c.make, work.path());
        ASSERT_EQ(made.status, 0) << made.err;
        const Result read = sh(c.read, work.path());
        EXPECT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(read.err, "");
        EXPECT_TRUE(read.out == input) << "the bytes differ";
    }
}

TEST_F(Interop, IndexedGzipReadsTheIndexFormatItKnows) {
    const std::string input = input_bytes();
    write_file(dir_ / "data", input);
    ASSERT_EQ(
        sh("gzip -k data && $E index --format indexed_gzip --spacing 256K data.gz", dir_).status,
        0);
    ASSERT_TRUE(fs::exists(dir_ / "data.gz.gzidx"));
    const std::string script =
        "import indexed_gzip, sys\n"
        "f = indexed_gzip.IndexedGzipFile('data.gz', index_file='data.gz.gzidx')\n"
        "f.seek(2000000)\n"
        "sys.stdout.buffer.write(f.read(5000))\n";
    write_file(dir_ / "read.py", script);
    const Result run = sh("/usr/bin/python3 read.py", dir_);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out == input.substr(2000000, 5000));
}

// An index beside the file that belongs to another file, or is damaged, is
// one warning (exit 2) and the data still comes out right, by another path.
TEST_F(Interop, ForeignOrDamagedIndexIsIgnoredWithOneWarning) {
    const std::string input = input_bytes();
    write_file(dir_ / "data", input);
    write_file(dir_ / "other", mixed_bytes(500000, 9));
    ASSERT_EQ(sh("$E -k -i data other", dir_).status, 0);
    const struct {
        const char *name;
        const char *damage;
        const char *warning;
    } cases[] = {
        {"another file's", "cp other.gz.ekidx data.gz.ekidx",
         "ekgz: data.gz: index belongs to another file, ignored\n"},
        {"damaged", "printf 'not an index' > data.gz.ekidx",
         "ekgz: data.gz: index is not in ekgz's format, ignored\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(sh(c.damage, dir_).status, 0);
        for (const char *command : {"$E -dc -p2 data.gz", "$E cat --offset 0 data.gz"}) {
            const Result run = sh(command, dir_);
            EXPECT_EQ(run.status, 2) << command;
            EXPECT_EQ(run.err, c.warning) << command;
            EXPECT_TRUE(run.out == input) << command;
        }
    }
}

}  // namespace
}  // namespace ekgz_test
