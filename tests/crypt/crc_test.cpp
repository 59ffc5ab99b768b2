// CRC-32 of buffers and of whole files, checked against gzip's stored CRC.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ek/ek_crypt.h"
#include "peer_program.h"
#include "sample_data.h"
#include "scratch_files.h"

namespace fs = std::filesystem;

namespace {

// Test data for the CRC checks, drawn from the shared sample generator with a fixed seed and the
// noise kind, so each call asks for the same kind of data.
std::vector<uint8_t> pattern(size_t size) {
    return ek_test::sample_bytes(size, 12345, ek_test::Sample::noise);
}

// Reference value: starts from 0 and feeds the whole buffer in one call; the piecewise and
// whole-file results are compared against it.
uint32_t crc_of(const std::vector<uint8_t> &bytes) {
    return ek_crypt_crc32_update(0, bytes.data(), static_cast<int32_t>(bytes.size()));
}

// "123456789" is the standard CRC-32 check string, and 0xcbf43926 is its well-known CRC.
TEST(CryptCrc, KnownValueAndPieces) {
    const char check[] = "123456789";
    EXPECT_EQ(ek_crypt_crc32_update(0, check, 9), 0xcbf43926u);

    const auto bytes = pattern(5000);
    const uint32_t whole = crc_of(bytes);
    // Each piece size feeds the running value back in, starting from 0. With 7, 5000 bytes become
    // 714 pieces of 7 (4998 bytes) and one of 2. With 4999 they become one piece of 4999 and one
    // of 1.
    for (size_t piece : {1, 7, 64, 4999}) {
        uint32_t value = 0;
        for (size_t at = 0; at < bytes.size(); at += piece) {
            // min keeps the last, shorter piece inside the buffer.
            const auto n = static_cast<int32_t>(std::min(piece, bytes.size() - at));
            value = ek_crypt_crc32_update(value, bytes.data() + at, n);
        }
        EXPECT_EQ(value, whole) << piece;
    }
}

// A length of zero or below must return the value unchanged, even with a null pointer, for start
// values across the whole range.
TEST(CryptCrc, NoBytesKeepTheValue) {
    const uint8_t byte = 0;
    for (uint32_t value : {0u, 1u, 0xcbf43926u, 0xffffffffu}) {
        EXPECT_EQ(ek_crypt_crc32_update(value, &byte, 0), value);
        EXPECT_EQ(ek_crypt_crc32_update(value, nullptr, 0), value);
        EXPECT_EQ(ek_crypt_crc32_update(value, &byte, -5), value);
    }
}

class CryptFileCrc : public testing::Test {
  protected:
    // Writes the bytes to a file in the scratch directory and returns its path; reusing a name
    // replaces the file.
    std::string write(const char *name, const std::vector<uint8_t> &bytes) {
        const fs::path path = dir_ / name;
        ek_test::write_file(path, bytes);
        return path.string();
    }

    ek_test::TempDir scratch_;
    // Initialised from scratch_, which works because scratch_ is declared, and so constructed,
    // first.
    fs::path dir_ = scratch_.path();
};

// Sizes one byte under, at and one over 16384, plus an empty file and one of 100000 bytes that
// spans several such lengths.
TEST_F(CryptFileCrc, SizesAroundTheReadPiece) {
    for (size_t size :
         {size_t{0}, size_t{1}, size_t{16383}, size_t{16384}, size_t{16385}, size_t{100000}}) {
        SCOPED_TRACE(size);
        const auto bytes = pattern(size);
        // Preset to a non-zero value so the test also sees that an empty file stores 0, rather
        // than leaving the output untouched.
        uint32_t crc = 0xdeadbeef;
        EXPECT_EQ(ek_file_get_crc(write("f", bytes).c_str(), &crc), EK_OK);
        EXPECT_EQ(crc, crc_of(bytes));
    }
}

TEST_F(CryptFileCrc, MatchesGzipTrailer) {
    const std::string path = write("data", pattern(70000));
    const std::string command = "gzip -c '" + path + "' > '" + path + ".gz'";
    ASSERT_TRUE(ek_test::expect_program_of(command));
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream gz(path + ".gz", std::ios::binary | std::ios::ate);
    ASSERT_TRUE(gz);
    // A gzip member ends with the CRC-32 of the uncompressed data and then its length, each 4
    // bytes little-endian, so the CRC starts 8 bytes before the end.
    gz.seekg(-8, std::ios::end);
    unsigned char trailer[4];
    gz.read(reinterpret_cast<char *>(trailer), 4);
    // The top byte is widened to uint32_t before the 24-bit shift. Otherwise it would be promoted
    // to int, and a byte of 0x80 or more would be shifted into the sign bit.
    const uint32_t stored =
        trailer[0] | trailer[1] << 8 | trailer[2] << 16 | static_cast<uint32_t>(trailer[3]) << 24;
    uint32_t crc = 0;
    ASSERT_EQ(ek_file_get_crc(path.c_str(), &crc), EK_OK);
    EXPECT_EQ(crc, stored);
}

TEST_F(CryptFileCrc, FailuresStoreWhatWasRead) {
    struct Case {
        std::string path;
        const char *label;
        int32_t result;
    };
    // A directory opens for reading but fails on the first read.
    const Case cases[] = {
        {(dir_ / "missing").string(), "missing", EK_OPEN_ERROR},
        {dir_.string(), "directory", EK_READ_ERROR},
    };
    for (const Case &c : cases) {
        uint32_t crc = 0xdeadbeef;
        EXPECT_EQ(ek_file_get_crc(c.path.c_str(), &crc), c.result) << c.label;
        EXPECT_EQ(crc, 0u) << c.label;
    }
    // A null path must still leave 0 in the output, like the failures above.
    uint32_t crc = 0xdeadbeef;
    EXPECT_EQ(ek_file_get_crc(nullptr, &crc), EK_PARAM_ERROR);
    EXPECT_EQ(crc, 0u);
    EXPECT_EQ(ek_file_get_crc(write("f", pattern(10)).c_str(), nullptr), EK_PARAM_ERROR);
}

}  // namespace
