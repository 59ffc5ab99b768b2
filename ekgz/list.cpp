// -l: the sizes of a gzip file in gzip's columns. The uncompressed size is
// exact when the index beside the file fits it (and its points are shown
// with -v); else it is the last member's length field, as gzip gives it.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "ek/ek_base.h"
#include "ek/ek_stream_gzindex.h"
#include "ekgz.h"
#include "files.h"
#include "indexed_file.h"
#include "messages.h"

namespace {

// A gzip member's fixed header and trailer (10 + 8 bytes): gzip leaves them
// out of the ratio.
constexpr int64_t kGzipOverhead = 18;
// The trailer's length field: the last 4 bytes, little-endian.
constexpr int64_t kLengthField = 4;

// The last member's length field (the size modulo 2^32); -1 when unreadable.
int64_t length_field(const Input &input) {
    unsigned char bytes[kLengthField] = {};
    const off_t at = input.info().st_size - kLengthField;
    if (at < 0 || pread(fileno(input.file()), bytes, sizeof bytes, at) != kLengthField)
        return -1;
    return static_cast<int64_t>(bytes[0]) | static_cast<int64_t>(bytes[1]) << 8 |
           static_cast<int64_t>(bytes[2]) << 16 | static_cast<int64_t>(bytes[3]) << 24;
}

// The sums the totals line gives.
int64_t g_compressed_total = 0;
int64_t g_uncompressed_total = 0;

// gzip's ratio: the share of the uncompressed size saved, headers and
// trailers left out.
double ratio_of(int64_t compressed, int64_t uncompressed, int64_t members) {
    if (uncompressed <= 0)
        return 0.0;
    return 100.0 * static_cast<double>(uncompressed - (compressed - members * kGzipOverhead)) /
           static_cast<double>(uncompressed);
}

}  // namespace

void list_totals() {
    std::printf("%19lld %19lld %5.1f%% (totals)\n", static_cast<long long>(g_compressed_total),
                static_cast<long long>(g_uncompressed_total),
                ratio_of(g_compressed_total, g_uncompressed_total, 0));
}

int list_file(const Options &options, const std::string &file, bool first) {
    const bool verbose = options.verbosity > 1;
    int result = kExitOk;
    IndexedFile indexed;
    const int opened = indexed.open(file, 1, 0);
    if (opened != kExitOk)
        return opened;
    int64_t points = -1;
    int64_t uncompressed = -1;
    if (indexed.import_beside(index_beside(file), result)) {
        uncompressed = indexed.property(EK_STREAM_PROP_UNCOMPRESSED_SIZE);
        points = indexed.property(EK_STREAM_PROP_INDEX_POINTS);
    } else {
        uncompressed = length_field(indexed.input());
    }
    const int64_t compressed = indexed.input().info().st_size;
    const std::string name = ends_with(file, kGzipSuffix) ? file.substr(0, file.size() - 3) : file;
    if (first) {
        std::printf("%19s %19s  ratio %s%s\n", "compressed", "uncompressed",
                    verbose ? "points " : "", "uncompressed_name");
    }
    const double ratio = ratio_of(compressed, uncompressed, 1);
    g_compressed_total += compressed;
    g_uncompressed_total += uncompressed;
    std::printf("%19lld %19lld %5.1f%% ", static_cast<long long>(compressed),
                static_cast<long long>(uncompressed), ratio);
    if (verbose) {
        if (points >= 0)
            std::printf("%6lld ", static_cast<long long>(points));
        else
            std::printf("%6s ", "-");
    }
    std::printf("%s\n", name.c_str());
    return result;
}
