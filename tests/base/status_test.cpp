// Status codes in words, and the version the library reports.

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "ek.h"

namespace {

// Every status code of the public header, and the compression library's
// stream-state error that the deflate stream passes through.
constexpr int32_t kCodes[] = {
    EK_OK,
    EK_STREAM_ERROR,
    -2,
    EK_DATA_ERROR,
    EK_MEM_ERROR,
    EK_BUF_ERROR,
    EK_END_OF_STREAM,
    EK_PARAM_ERROR,
    EK_SYSTEM_ERROR,
    EK_CRYPT_ERROR,
    EK_EXIST_ERROR,
    EK_SUPPORT_ERROR,
    EK_HASH_ERROR,
    EK_OPEN_ERROR,
    EK_CLOSE_ERROR,
    EK_SEEK_ERROR,
    EK_TELL_ERROR,
    EK_READ_ERROR,
    EK_WRITE_ERROR,
    EK_SIGN_ERROR,
    EK_CANCEL_ERROR,
};

TEST(StatusString, EveryCodeHasATextOfItsOwn) {
    const std::string unknown = ek_status_string(12345);
    std::set<std::string> seen;
    for (int32_t code : kCodes) {
        const char *text = ek_status_string(code);
        ASSERT_NE(text, nullptr) << code;
        EXPECT_FALSE(std::string(text).empty()) << code;
        EXPECT_NE(text, unknown) << code;
        EXPECT_TRUE(seen.insert(text).second) << code << " shares its text: " << text;
    }
}

// The texts end up in error messages: the two a reader of damaged gzip data
// meets most say what is wrong with the data, not which code it was.
TEST(StatusString, DataErrorsSayWhatIsWrongWithTheData) {
    const std::string corrupt = ek_status_string(EK_DATA_ERROR);
    EXPECT_NE(corrupt.find("corrupt"), std::string::npos) << corrupt;
    EXPECT_NE(corrupt.find("checksum"), std::string::npos) << corrupt;
    const std::string truncated = ek_status_string(EK_BUF_ERROR);
    EXPECT_NE(truncated.find("truncated"), std::string::npos) << truncated;
    EXPECT_EQ(std::string(ek_status_string(EK_OK)), "success");
}

TEST(StatusString, UnknownNumbersGetAGenericText) {
    for (int32_t code : {1, -6, -100, -103, -119, INT32_MIN, INT32_MAX}) {
        const char *text = ek_status_string(code);
        ASSERT_NE(text, nullptr) << code;
        EXPECT_STREQ(text, "unknown status") << code;
    }
}

TEST(Version, LibraryHeaderAndBuildAgree) {
    EXPECT_STREQ(ek_version(), EK_VERSION_STRING);
    EXPECT_STREQ(EK_VERSION_STRING, EK_PROJECT_VERSION);
    EXPECT_EQ(std::to_string(EK_VERSION_MAJOR) + "." + std::to_string(EK_VERSION_MINOR) + "." +
                  std::to_string(EK_VERSION_PATCH),
              EK_VERSION_STRING);
}

// The one number must be usable by the preprocessor and order like the parts.
#if !(EK_VERSION_NUMBER >= 30000)
#error "EK_VERSION_NUMBER does not work in #if"
#endif
TEST(Version, NumberOrdersLikeTheParts) {
    EXPECT_EQ(EK_VERSION_NUMBER / 10000, EK_VERSION_MAJOR);
    EXPECT_EQ(EK_VERSION_NUMBER / 100 % 100, EK_VERSION_MINOR);
    EXPECT_EQ(EK_VERSION_NUMBER % 100, EK_VERSION_PATCH);
}

}  // namespace
