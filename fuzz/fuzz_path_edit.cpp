// The path functions that edit or take apart a caller's string:
// ek_path_combine (random capacities), ek_path_append_slash,
// ek_path_remove_slash, ek_path_convert_slashes, ek_path_remove_filename,
// ek_path_remove_extension and ek_path_get_filename. Every buffer is
// allocated at exactly its capacity (or its string's length plus the NUL),
// so a byte read or written outside it is caught; each result is compared
// with the documented one.
//
// Layout: capacity (2 bytes), slash (1 byte), then the path and the string
// to join, separated by the first NUL.
#include <cstring>
#include <memory>
#include <string>

#include "ek/ek_path.h"
#include "fuzz_support.h"

namespace {

bool is_sep(char c) {
    return c == '/' || c == '\\';
}

// A heap copy of exactly size bytes holding text and its NUL (when it fits).
std::unique_ptr<char[]> buffer_of(const std::string &text, size_t size) {
    auto buf = std::make_unique<char[]>(size);
    std::memset(buf.get(), 0, size);
    std::memcpy(buf.get(), text.data(), std::min(text.size(), size - 1));
    return buf;
}

std::string expected_combine(const std::string &path, const std::string &join, size_t capacity) {
    if (path.empty())
        return join.substr(0, capacity - 1);
    std::string out = path;
    if (out.size() + 2 < capacity && !is_sep(out.back()))
        out += '/';
    return out + join.substr(0, capacity - 1 - std::min(capacity - 1, out.size()));
}

void check_combine(const std::string &path, const std::string &join, int32_t capacity) {
    auto buf = buffer_of(path, static_cast<size_t>(capacity));
    FUZZ_CHECK(ek_path_combine(buf.get(), join.c_str(), capacity) == EK_OK);
    FUZZ_CHECK(std::memchr(buf.get(), '\0', static_cast<size_t>(capacity)) != nullptr);
    FUZZ_CHECK(buf.get() == expected_combine(path.substr(0, static_cast<size_t>(capacity) - 1),
                                             join, static_cast<size_t>(capacity)));
}

void check_append_slash(const std::string &path, int32_t capacity, char slash) {
    auto buf = buffer_of(path, static_cast<size_t>(capacity));
    std::string before = buf.get();
    int32_t status = ek_path_append_slash(buf.get(), capacity, slash);
    FUZZ_CHECK(std::memchr(buf.get(), '\0', static_cast<size_t>(capacity)) != nullptr);
    if (before.size() + 2 >= static_cast<size_t>(capacity)) {
        FUZZ_CHECK(status == EK_BUF_ERROR && buf.get() == before);
    } else if (before.empty()) {
        // Either reading is allowed for the empty string; only the two
        // possible results are.
        FUZZ_CHECK(status == EK_OK);
        FUZZ_CHECK(buf.get() == before || buf.get() == std::string(1, slash));
    } else {
        FUZZ_CHECK(status == EK_OK);
        FUZZ_CHECK(buf.get() == (is_sep(before.back()) || slash == '\0' ? before : before + slash));
    }
}

// The in-place editors, on a buffer exactly as long as the string.
template <typename Edit>
std::string edited(const std::string &path, Edit edit) {
    auto buf = buffer_of(path, path.size() + 1);
    edit(buf.get());
    return buf.get();
}

void check_editors(const std::string &path, char slash) {
    std::string want = path;
    while (!want.empty() && is_sep(want.back()))
        want.pop_back();
    FUZZ_CHECK(edited(path, [](char *p) { FUZZ_CHECK(ek_path_remove_slash(p) == EK_OK); }) == want);

    want = path;
    for (size_t i = 0; i < want.size(); i++)
        if (is_sep(want[i]))
            want[i] = slash;
    want = want.c_str();
    FUZZ_CHECK(edited(path, [slash](char *p) {
                   FUZZ_CHECK(ek_path_convert_slashes(p, slash) == EK_OK);
               }) == want);

    // Both scans stop short of the first byte.
    want = path;
    size_t i = want.size();
    while (i > 1 && !is_sep(want[i - 1]))
        i--;
    want = i > 1 ? want.substr(0, i - 1) : std::string();
    FUZZ_CHECK(edited(path, [](char *p) { FUZZ_CHECK(ek_path_remove_filename(p) == EK_OK); }) ==
               want);

    want = path;
    for (i = want.size(); i > 1; i--) {
        if (is_sep(want[i - 1]))
            break;
        if (want[i - 1] == '.') {
            want.resize(i - 1);
            break;
        }
    }
    if (i <= 1)
        want.clear();
    FUZZ_CHECK(edited(path, [](char *p) { FUZZ_CHECK(ek_path_remove_extension(p) == EK_OK); }) ==
               want);

    auto buf = buffer_of(path, path.size() + 1);
    const char *name = reinterpret_cast<const char *>(1);
    int32_t status = ek_path_get_filename(buf.get(), &name);
    size_t last = path.find_last_of("/\\");
    if (last == std::string::npos) {
        FUZZ_CHECK(status == EK_EXIST_ERROR && name == nullptr);
    } else {
        FUZZ_CHECK(status == EK_OK && name == buf.get() + last + 1);
    }

    int32_t has = ek_path_has_slash(buf.get());
    if (!path.empty())
        FUZZ_CHECK(has == (is_sep(path.back()) ? EK_OK : EK_EXIST_ERROR));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ek_fuzz::Input input(data, size);
    int32_t capacity = 1 + input.u16() % 400;
    char slash = static_cast<char>(input.u8());
    std::vector<uint8_t> bytes = input.rest();
    std::string all(bytes.begin(), bytes.end());
    size_t nul = all.find('\0');
    std::string path = all.substr(0, nul);
    std::string join = nul == std::string::npos ? std::string() : all.substr(nul + 1);
    join = join.c_str();

    check_combine(path, join, capacity);
    check_append_slash(path, capacity, slash);
    check_editors(path, slash);
    return 0;
}
