// Conversion of code-page strings to UTF-8.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "ek/ek_os.h"
#include "peer_program.h"

namespace {

// ek_os_utf8_string_delete takes the address of the pointer; s is a local copy here, so the null
// it writes back does not reach the unique_ptr.
struct Utf8Deleter {
    void operator()(char *s) const { ek_os_utf8_string_delete(&s); }
};
using Utf8 = std::unique_ptr<char, Utf8Deleter>;

// Returns an empty Utf8 when the conversion is refused, so callers compare the result with
// nullptr.
Utf8 convert(const std::string &text, int32_t code_page) {
    return Utf8(ek_os_utf8_string_create(text.c_str(), code_page));
}

// Of the pages tried here, only 437, 932, 936, 950 and 65001 convert. The others give null even
// for empty input, and 65001 input is refused when malformed or cut short. A lone 932 lead byte
// such as 0x82 is refused as incomplete.
TEST(OsUtf8, ConvertsTheListedCodePages) {
    struct Case {
        int32_t code_page;
        std::string input;
        const char *expected;  // null: refused
    };
    const Case cases[] = {
        {437, "\x82", "\xC3\xA9"},  // e acute
        {437, "caf\x82", "caf\xC3\xA9"},
        {437, "\xC4\xC4\xC4", "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"},  // three bytes each
        {932, "\x82\xA0\xB1", "\xE3\x81\x82\xEF\xBD\xB1"},              // hiragana a, half-width a
        {936, "\xC4\xE3", "\xE4\xBD\xA0"},
        {950, "\xA4\xA4", "\xE4\xB8\xAD"},
        {65001, "h\xC3\xA9llo \xE2\x94\x80", "h\xC3\xA9llo \xE2\x94\x80"},
        {65001, "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // four-byte character
        {437, "", ""},
        {932, "", ""},
        {65001, "", ""},
        // Refused: invalid or incomplete input, unlisted code pages.
        {65001, "\xFF", nullptr},
        {65001, "ok\xC3", nullptr},
        {65001, "\xC3\x28", nullptr},
        {932, "\x82", nullptr},
        {936, "\xFF", nullptr},
        {1252, "abc", nullptr},
        {1252, "", nullptr},
        {0, "abc", nullptr},
        {-437, "abc", nullptr},
    };
    for (const Case &c : cases) {
        const Utf8 result = convert(c.input, c.code_page);
        if (c.expected == nullptr) {
            EXPECT_EQ(result, nullptr) << c.code_page << " " << c.input;
        } else {
            ASSERT_NE(result, nullptr) << c.code_page << " " << c.input;
            EXPECT_STREQ(result.get(), c.expected) << c.code_page << " " << c.input;
        }
    }
    // A null input is refused like an unlisted code page rather than treated as an empty string.
    EXPECT_EQ(ek_os_utf8_string_create(nullptr, 437), nullptr);
}

// Long box-drawing text needs three output bytes for each input byte.
TEST(OsUtf8, RoomSufficesForTheWidestText) {
    // With 10000 input bytes, the expected string is 30000 bytes long, so comparing the whole
    // std::string catches any cut-off.
    const std::string box(10000, '\xC4');
    const Utf8 result = convert(box, 437);
    ASSERT_NE(result, nullptr);
    std::string expected;
    for (size_t k = 0; k < box.size(); ++k)
        expected += "\xE2\x94\x80";
    EXPECT_EQ(std::string(result.get()), expected);
}

// Deleting sets the caller's pointer to null. A second delete on that null pointer, and a delete
// given a null address, are both expected to return without crashing.
TEST(OsUtf8, DeleteClearsTheHandle) {
    char *text = ek_os_utf8_string_create("abc", 437);
    ASSERT_NE(text, nullptr);
    ek_os_utf8_string_delete(&text);
    EXPECT_EQ(text, nullptr);
    ek_os_utf8_string_delete(&text);
    ek_os_utf8_string_delete(nullptr);
}

// The bytes that python3's codec gives for input, as UTF-8; nothing when
// python3 fails.
std::optional<std::string> python_decode(const std::string &codec, const std::string &input) {
    // Hex-encodes the input so that quotes and other special bytes never appear raw inside the
    // shell command.
    std::string hex;
    char pair[3];
    for (unsigned char byte : input) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    // Python's default str.encode gives UTF-8, and writing through sys.stdout.buffer adds no
    // newline or locale conversion.
    const std::string command = "python3 -c \"import sys; sys.stdout.buffer.write(bytes.fromhex('" +
                                hex + "').decode('" + codec + "').encode())\"";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return std::nullopt;
    std::string output;
    char chunk[4096];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        output.append(chunk, n);
    // A nonzero close status, such as from an unknown codec or a missing python3, yields nullopt
    // even if some output was read.
    if (pclose(pipe) != 0)
        return std::nullopt;
    return output;
}

// Byte 0 is left out of the cp437 input, because convert passes a NUL-terminated C string with no
// length and the conversion would stop there.
TEST(OsUtf8, AgreesWithPythonCodecs) {
    std::string every_cp437_byte;
    for (int byte = 1; byte < 256; ++byte)
        every_cp437_byte += static_cast<char>(byte);
    struct Case {
        int32_t code_page;
        const char *codec;
        std::string input;
    };
    const Case cases[] = {
        {437, "cp437", every_cp437_byte},
        {932, "cp932", "\x93\xfa\x96\x7b\x8c\xea \xb6\xc5 abc"},
        {936, "cp936", "\xd6\xd0\xce\xc4 abc"},
        {950, "cp950", "\xa4\xa4\xa4\xe5 abc"},
    };
    // The skip comes before any python3 call, so systems without python3 report a skip rather than
    // a failure.
    if (!ek_test::have_program("python3"))
        GTEST_SKIP() << ek_test::missing_program("python3");
    for (const Case &c : cases) {
        const std::optional<std::string> expected = python_decode(c.codec, c.input);
        ASSERT_TRUE(expected.has_value()) << "python3 failed to decode with " << c.codec;
        // An empty decode would make the comparison below trivial, so it counts as a failure.
        ASSERT_FALSE(expected->empty()) << c.codec;
        const Utf8 result = convert(c.input, c.code_page);
        ASSERT_NE(result, nullptr) << c.codec;
        EXPECT_EQ(std::string(result.get()), *expected) << c.codec;
    }
}

}  // namespace
