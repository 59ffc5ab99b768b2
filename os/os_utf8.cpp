// Conversion of code-page strings to new UTF-8 strings through iconv.

#include <iconv.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "ek/ek_os.h"
#include "holder.h"
#include "os_cstring.h"

namespace {

struct CodePage {
    int32_t number;
    const char *encoding;
};

constexpr std::array<CodePage, 5> kCodePages = {{
    {437, "CP437"},
    {932, "CP932"},
    {936, "CP936"},
    {950, "CP950"},
    {65001, "UTF-8"},
}};

// Every character of these code pages is at most four bytes of UTF-8, and
// each takes at least one input byte, so this room always suffices.
constexpr size_t kUtf8BytesPerInputByte = 4;

const char *encoding_of(int32_t code_page) {
    for (const CodePage &page : kCodePages) {
        if (page.number == code_page)
            return page.encoding;
    }
    return nullptr;
}

using Converter = ek::Holder<std::remove_pointer_t<iconv_t>, iconv_close>;

using ek::os::CString;

}  // namespace

extern "C" {

char *ek_os_utf8_string_create(const char *string, int32_t code_page) {
    if (string == nullptr)
        return nullptr;
    const char *encoding = encoding_of(code_page);
    if (encoding == nullptr)
        return nullptr;
    // Where the converter's modules cannot be loaded (a static build), this
    // fails and the conversion gives null.
    iconv_t cd = iconv_open("UTF-8", encoding);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    const Converter converter(cd);

    const size_t n = std::strlen(string);
    if (n > (SIZE_MAX - 1) / kUtf8BytesPerInputByte)
        return nullptr;
    const size_t room = n * kUtf8BytesPerInputByte;
    // Zero-filled, so the text is terminated wherever the converter stops.
    CString result(static_cast<char *>(std::calloc(room + 1, 1)));
    if (!result)
        return nullptr;

    char *in = const_cast<char *>(string);  // iconv does not write its input
    size_t in_left = n;
    char *out = result.get();
    size_t out_left = room;
    if (iconv(converter.get(), &in, &in_left, &out, &out_left) == static_cast<size_t>(-1)) {
        return nullptr;
    }
    return result.release();
}

void ek_os_utf8_string_delete(char **string) {
    if (string == nullptr)
        return;
    std::free(*string);
    *string = nullptr;
}

}  // extern "C"
