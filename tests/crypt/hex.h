// Hex strings to bytes and back, for known-answer tables.
#ifndef EK_TESTS_CRYPT_HEX_H
#define EK_TESTS_CRYPT_HEX_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ek_test {

// Reads pairs of digits, high nibble first. Anything outside 0-9 is taken as a lowercase letter,
// as in the tables. Because the loop needs i + 1 < size, an odd final digit is dropped: "0c6"
// gives {0x0c}.
inline std::vector<uint8_t> from_hex(std::string_view hex) {
    auto nibble = [](char c) -> uint8_t {
        if (c >= '0' && c <= '9')
            return static_cast<uint8_t>(c - '0');
        return static_cast<uint8_t>(c - 'a' + 10);
    };
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    }
    return bytes;
}

// Two lowercase digits per byte, high nibble first.
inline std::string to_hex(const uint8_t *bytes, size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < size; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

inline std::string to_hex(const std::vector<uint8_t> &bytes) {
    return to_hex(bytes.data(), bytes.size());
}

// The text's own characters with no terminator, so NULs inside a string_view are kept.
inline std::vector<uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

}  // namespace ek_test

#endif  // EK_TESTS_CRYPT_HEX_H
