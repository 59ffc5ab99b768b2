// Shared pieces of the decoder invariant tests: the fixture folder (made once
// per run by make_fixtures.py in a temporary directory), file helpers, and
// the reads through the library's deflate and zstd streams.
#ifndef EK_TESTS_INVARIANTS_SUPPORT_H
#define EK_TESTS_INVARIANTS_SUPPORT_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch_files.h"

namespace ek_invariants {

// gzip: the deflate stream (first member only); gzip_isal: the ISA-L stream
// (every member); zstd: the zstd stream.
enum class Codec { gzip, gzip_isal, zstd };

// The folder holding every fixture NAME with NAME.first and NAME.all.
const std::filesystem::path &fixtures();

// Whole-file reads and writes that throw when the file cannot be read or
// written: a missing fixture must not pass as empty data.
using ek_test::read_file;
using ek_test::write_file;

// A fresh directory, removed with everything in it when the holder goes.
using ek_test::TempDir;

struct Decoded {
    bool ok = false;  // the copy reached the end of the data without an error
    std::vector<uint8_t> out;
    // The deflate stream's close repeats the verdict of the reads: a failure
    // seen while reading is never closed away as success, nor the reverse.
    // The zstd stream's close reports nothing: it returns EK_OK whatever the
    // reads gave.
    bool close_agrees = true;
};

// Reads everything the stream gives through ek_stream_copy_to_end, as the
// tool does: the gzip stream (window bits 31) stops after its first member,
// the ISA-L and zstd streams read every member or frame.
Decoded decode(Codec codec, const std::vector<uint8_t> &compressed);

// Compresses through the zstd stream module (default level), as a program
// that links it would.
std::vector<uint8_t> zstd_encode(const std::vector<uint8_t> &plain);

// Length of the first gzip member or zstd frame, found by zlib or libzstd
// themselves (not by the code under test).
size_t first_unit_length(Codec codec, const std::vector<uint8_t> &compressed);

}  // namespace ek_invariants

#endif  // EK_TESTS_INVARIANTS_SUPPORT_H
