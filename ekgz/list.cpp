// -l: the sizes of a gzip file in gzip's columns. The uncompressed size is
// always the true one, never the last member's length field (which is the
// size of the last member alone, modulo 4 GiB): from the index when one
// fits the file (its points shown with -v), from the BGZF member chain,
// which gives every member's size without decoding, or else from a
// decoding pass. -v says which.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "ek/ek_base.h"
#include "ek/ek_stream_gzindex.h"
#include "ekgz.h"
#include "engines.h"
#include "files.h"
#include "indexed_file.h"
#include "messages.h"

namespace {

// A gzip member's fixed header and trailer (10 + 8 bytes): gzip leaves them
// out of the ratio.
constexpr int64_t kGzipOverhead = 18;

// Bytes read per piece of a decoding pass.
constexpr int32_t kChunk = 1024 * 1024;

// A little-endian number of `count` bytes.
int64_t little_endian(const unsigned char *bytes, int count) {
    int64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

// The uncompressed size of a file that is one chain of BGZF members from
// offset 0 exactly to its end (each header's BC subfield gives its
// member's size, each trailer its ISIZE), and its members; -1 when it is
// not one.
int64_t bgzf_chain_size(int fd, int64_t file_size, int64_t &members) {
    constexpr int64_t kFixed = 12;  // ID1 .. OS, XLEN
    constexpr unsigned char kFlagExtra = 4;
    int64_t total = 0;
    int64_t at = 0;
    members = 0;
    unsigned char header[kFixed + 65535];
    while (at < file_size) {
        if (pread(fd, header, kFixed, at) != kFixed || header[0] != 0x1f || header[1] != 0x8b ||
            header[2] != 8 || (header[3] & kFlagExtra) == 0)
            return -1;
        const int64_t extra = little_endian(header + 10, 2);
        if (pread(fd, header + kFixed, static_cast<size_t>(extra), at + kFixed) != extra)
            return -1;
        int64_t member = -1;
        for (int64_t i = kFixed; i + 4 <= kFixed + extra;) {
            const int64_t length = little_endian(header + i + 2, 2);
            if (i + 4 + length > kFixed + extra)
                return -1;
            if (header[i] == 'B' && header[i + 1] == 'C' && length == 2)
                member = little_endian(header + i + 4, 2) + 1;
            i += 4 + length;
        }
        unsigned char isize[4] = {};
        if (member < kFixed + extra + 8 || at + member > file_size ||
            pread(fd, isize, sizeof isize, at + member - 4) != 4)
            return -1;
        total += little_endian(isize, 4);
        at += member;
        ++members;
    }
    return members > 0 ? total : -1;
}

// The uncompressed size by decoding `input` whole; -1 (reported) when it
// cannot be decoded. `compressed` gets the bytes of gzip data taken.
int64_t decoded_size(Input &input, const std::string &shown, bool seekable, int64_t &compressed,
                     int &exit_class) {
    ek_stream *reader = open_sequential_reader(input.stream(), seekable);
    if (reader == nullptr) {
        exit_class = say_error(shown, status_text(EK_MEM_ERROR));
        return -1;
    }
    std::vector<char> buffer(kChunk);
    int64_t total = 0;
    for (;;) {
        const int32_t got = ek_stream_read(reader, buffer.data(), kChunk);
        if (got < 0) {
            exit_class = say_error(shown, read_failure_text(sequential_failure(reader, got)));
            total = -1;
            break;
        }
        if (got == 0)
            break;
        total += got;
    }
    (void)ek_stream_get_prop_int64(reader, EK_STREAM_PROP_TOTAL_IN, &compressed);
    compressed += sequential_trailing_bytes(reader);
    delete_sequential_reader(&reader);
    return total;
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
    int64_t points = -1;
    int64_t uncompressed = -1;
    int64_t compressed = -1;
    int64_t members = 1;
    const char *from = "decoded";
    if (file == "-") {
        Input input;
        if (const int error = input.open(file); error != 0)
            return say_error("stdin", system_text(error));
        uncompressed = decoded_size(input, "stdin", false, compressed, result);
        if (uncompressed < 0)
            return result;
    } else {
        IndexedFile indexed;
        const int opened = indexed.open(file, 1, 0);
        if (opened != kExitOk)
            return opened;
        compressed = indexed.input().info().st_size;
        const std::string index_path = index_to_read(options, file);
        if (!index_path.empty() && indexed.import_beside(index_path, result)) {
            uncompressed = indexed.property(EK_STREAM_PROP_UNCOMPRESSED_SIZE);
            points = indexed.property(EK_STREAM_PROP_INDEX_POINTS);
            from = "index";
        } else if (starts_with_bgzf(file)) {
            uncompressed = bgzf_chain_size(fileno(indexed.input().file()), compressed, members);
            from = "chain";
        }
        if (uncompressed < 0) {
            members = 1;
            Input input;
            if (const int error = input.open(file); error != 0)
                return say_error(file, system_text(error));
            int64_t taken = 0;
            uncompressed = decoded_size(input, file, true, taken, result);
            from = "decoded";
            if (uncompressed < 0)
                return result;
        }
    }
    const std::string plain = file == "-" ? "" : decompressed_name(file, options.suffix);
    const std::string name = plain.empty() ? file : plain;
    if (first) {
        std::printf("%19s %19s  ratio %s%s\n", "compressed", "uncompressed",
                    verbose ? "points from    " : "", "uncompressed_name");
    }
    const double ratio = ratio_of(compressed, uncompressed, members);
    g_compressed_total += compressed;
    g_uncompressed_total += uncompressed;
    std::printf("%19lld %19lld %5.1f%% ", static_cast<long long>(compressed),
                static_cast<long long>(uncompressed), ratio);
    if (verbose) {
        if (points >= 0)
            std::printf("%6lld ", static_cast<long long>(points));
        else
            std::printf("%6s ", "-");
        std::printf("%-7s ", from);
    }
    std::printf("%s\n", name.c_str());
    return result;
}
