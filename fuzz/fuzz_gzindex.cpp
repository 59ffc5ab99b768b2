// Index files imported into the seekable gzip reader, then reads at random
// offsets. The gzip file is fixed (two members made here with zlib); the
// index is either the input's own bytes or the real index of the file in
// either format, cut short and with bytes changed as the input says.
//
// Properties: nothing crashes or hangs; an import that fails leaves the
// stream reading the right bytes; an index of the library's own format that
// is accepted gives the right bytes or an error, never wrong bytes (its
// CRC-32 guards it). indexed_gzip's format has no checksum, so a changed one
// may give wrong bytes; only its safety is checked, and so it is for an index
// whose CRC-32 the input had made anew (where that changed it).
//
// Layout: mode (1 byte: bit 7 start from the real index, bit 0 in
// indexed_gzip's format, bit 1 write the CRC-32 of all the bytes before the
// last 4 into those 4, as the library's own format ends, once the index is
// otherwise complete, so that changed bytes get past the checksum to the
// checks of the structure), seed of the reads (8), cut (4: when not 0 and
// starting from the real index, it is cut to cut % its size bytes), then
// either the index file's bytes, or (starting from the real index) changes
// of 5 bytes each: offset (4, modulo the size), a byte xor-ed in (1).
//
// ek_fuzz_write_seeds (the replay driver's -write_seeds) writes the inputs
// that carry whole index files of the fixture, which only the library can
// make; fuzz/make_seeds.py has it run.
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "ek/ek_stream_gzindex.h"
#include "fuzz_support.h"
#include "scratch_files.h"

namespace {

using ek_fuzz::MemStream;
using ek_fuzz::Rng;

constexpr size_t kPlain = 300 * 1024;
constexpr size_t kFirstMember = 200 * 1024;

std::vector<uint8_t> gzip_member(const uint8_t *data, size_t size) {
    z_stream zs{};
    FUZZ_CHECK(deflateInit2(&zs, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) == Z_OK);
    std::vector<uint8_t> out(deflateBound(&zs, static_cast<uLong>(size)) + 64);
    zs.next_in = const_cast<Bytef *>(data);
    zs.avail_in = static_cast<uInt>(size);
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    FUZZ_CHECK(deflate(&zs, Z_FINISH) == Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

struct Fixture {
    std::vector<uint8_t> plain;
    std::vector<uint8_t> gz;
    std::vector<uint8_t> index[2];  // the real index in each format
};

// A reader on a memory base holding the fixture's gzip file.
struct Reader {
    MemStream base;
    ek_stream *stream = nullptr;
    explicit Reader(const std::vector<uint8_t> &gz, int64_t spacing = EK_STREAM_GZINDEX_MIN_SPACING)
        : base(gz) {
        ek_stream_gzindex_create(&stream);
        FUZZ_CHECK(ek_stream_gzindex_set_prop_int64(stream, EK_STREAM_PROP_INDEX_SPACING,
                                                    spacing) == EK_OK);
        ek_stream_set_base(stream, base.handle());
        FUZZ_CHECK(ek_stream_gzindex_open(stream, nullptr, EK_OPEN_MODE_READ) == EK_OK);
    }
    ~Reader() {
        ek_stream_gzindex_close(stream);
        ek_stream_gzindex_delete(&stream);
    }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;
};

// The index of gz made at the given spacing, as a file in the given format.
std::vector<uint8_t> index_file(const std::vector<uint8_t> &gz, int format,
                                int64_t spacing = EK_STREAM_GZINDEX_MIN_SPACING) {
    Reader r(gz, spacing);
    MemStream target;
    FUZZ_CHECK(ek_stream_gzindex_export(r.stream, target.handle(), format) == EK_OK);
    return target.data;
}

const Fixture &fixture() {
    static const Fixture made = [] {
        Fixture f;
        f.plain = ek_test::sample_bytes(kPlain, 77);
        f.gz = gzip_member(f.plain.data(), kFirstMember);
        const std::vector<uint8_t> second =
            gzip_member(f.plain.data() + kFirstMember, kPlain - kFirstMember);
        f.gz.insert(f.gz.end(), second.begin(), second.end());
        for (int format = 0; format < 2; format++)
            f.index[format] = index_file(f.gz, format);
        return f;
    }();
    return made;
}

// The CRC-32 of all but the last 4 bytes, written into those 4; whether
// that changed them.
bool reseal(std::vector<uint8_t> &index) {
    if (index.size() < 4)
        return false;
    const size_t body = index.size() - 4;
    const uLong crc = crc32_z(0, index.data(), body);
    bool changed = false;
    for (size_t i = 0; i < 4; i++) {
        const auto byte = static_cast<uint8_t>(crc >> (8 * i));
        changed = changed || index[body + i] != byte;
        index[body + i] = byte;
    }
    return changed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Fixture &f = fixture();
    ek_fuzz::Input input(data, size);
    const uint8_t mode = input.u8();
    Rng rng(input.u64());
    const uint32_t cut = input.u32();
    const bool real = (mode & 0x80) != 0;
    const int format = mode & 1;
    std::vector<uint8_t> index;
    if (real) {
        index = f.index[format];
        if (cut != 0)
            index.resize(cut % index.size());
        while (input.left() >= 5 && !index.empty()) {
            const uint32_t at = input.u32();
            index[at % index.size()] ^= input.u8();
        }
    } else {
        index = input.rest();
    }
    const bool forged = (mode & 2) != 0 && reseal(index);
    const bool peer = index.size() >= 5 && std::memcmp(index.data(), "GZIDX", 5) == 0;

    Reader r(f.gz);
    MemStream source(index);
    const int32_t status = ek_stream_gzindex_import(r.stream, source.handle());
    FUZZ_CHECK(status == EK_OK || status == EK_DATA_ERROR || status == EK_SUPPORT_ERROR ||
               status == EK_EXIST_ERROR);
    const bool exact = status != EK_OK || (!peer && !forged);

    std::vector<uint8_t> buffer(70000);
    for (int i = 0; i < 4; i++) {
        const uint64_t offset = rng.next() % (kPlain + 1);
        const int32_t seek = ek_stream_seek(r.stream, static_cast<int64_t>(offset), EK_SEEK_SET);
        if (seek != EK_OK) {
            FUZZ_CHECK(status == EK_OK);
            continue;
        }
        const int32_t got =
            ek_stream_read(r.stream, buffer.data(), static_cast<int32_t>(buffer.size()));
        if (got < 0) {
            FUZZ_CHECK(status == EK_OK);
            continue;
        }
        FUZZ_CHECK(static_cast<uint64_t>(got) <= kPlain - offset);
        if (exact) {
            FUZZ_CHECK(static_cast<size_t>(got) ==
                       std::min<size_t>(buffer.size(), kPlain - offset));
            FUZZ_CHECK(
                std::memcmp(buffer.data(), f.plain.data() + offset, static_cast<size_t>(got)) == 0);
        }
    }
    return 0;
}

// Raw inputs holding whole index files of the fixture: at 256 KiB spacing
// (only the members' starts, no windows: a few dozen bytes) and at 128 KiB
// (one window), in both formats; the library's own with bit 1 of the mode
// set as well, so that what fuzzing changes in it passes the CRC-32.
extern "C" int ek_fuzz_write_seeds(const char *dir) {
    const Fixture &f = fixture();
    const struct {
        const char *name;
        uint8_t mode;
        int64_t spacing;
    } seeds[] = {
        {"raw-whole-small", 0x00, 256 * 1024},
        {"raw-whole-small-resealed", 0x02, 256 * 1024},
        {"raw-whole-window-resealed", 0x02, 128 * 1024},
        {"raw-whole-peer-small", 0x01, 256 * 1024},
        {"raw-whole-peer-window", 0x01, 128 * 1024},
    };
    for (const auto &seed : seeds) {
        std::vector<uint8_t> input{seed.mode, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        const std::vector<uint8_t> index = index_file(f.gz, seed.mode & 1, seed.spacing);
        input.insert(input.end(), index.begin(), index.end());
        ek_test::write_file(std::filesystem::path(dir) / (std::string("seed-") + seed.name), input);
    }
    return 0;
}
