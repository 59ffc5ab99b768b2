// ek_path_resolve over arbitrary paths and output capacities. The output
// buffer is allocated at exactly its capacity, so any write past it is
// caught; the result is compared with a plain transcription of the
// documented steps.
//
// Layout: capacity (2 bytes), then the path (up to its first NUL).
#include <cstring>
#include <memory>
#include <string>

#include "ek/ek_path.h"
#include "fuzz_support.h"

namespace {

bool is_sep(char c) {
    return c == '/' || c == '\\';
}

// The documented algorithm, step by step, kept deliberately literal.
int32_t expected_resolve(const char *path, char *out, int32_t capacity) {
    if (capacity < 1)
        return EK_PARAM_ERROR;
    size_t r = 0, w = 0;
    int64_t room = capacity;
    if (capacity == 1 || path[0] == '\0') {
        out[0] = '\0';
        return path[0] == '\0' ? EK_SYSTEM_ERROR : EK_OK;
    }
    while (path[r] != '\0') {
        char c = path[r];
        bool starts = is_sep(c) || r == 0 || w == 0;
        bool wrote = false;
        if (!starts) {
            out[w++] = c;
            r++;
            room--;
            wrote = true;
        } else {
            size_t fi = is_sep(c) ? r + 1 : r;
            char f = path[fi];
            if (is_sep(f)) {
                r++;
            } else if (f == '.' && path[fi + 1] == '\0' && w > 0) {
                out[w++] = c;
                room--;
                r = std::strlen(path);
                wrote = true;
            } else if (f == '.' && is_sep(path[fi + 1])) {
                r = w == 0 ? fi + 2 : fi + 1;
            } else if (f == '.' && path[fi + 1] == '.' &&
                       (path[fi + 2] == '\0' || is_sep(path[fi + 2]))) {
                size_t stop = 0;
                if (w > 0) {
                    stop = w - 1;
                    while (stop > 0 && !is_sep(out[stop]))
                        stop--;
                    room += static_cast<int64_t>(w - 1 - stop);
                }
                r = fi + 2;
                if (stop == 0 && is_sep(path[r]))
                    r++;
                if (w > 0 && is_sep(out[stop]) && path[r] == '\0')
                    w = stop + 1;
                else
                    w = stop;
                out[w] = '\0';
            } else {
                out[w++] = c;
                r++;
                room--;
                wrote = true;
            }
        }
        if (wrote && room < 2)
            break;
    }
    out[w] = '\0';
    return EK_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ek_fuzz::Input input(data, size);
    // Mostly small capacities, where the room limit bites; now and then 0
    // or a negative one, which must be refused without a write.
    uint16_t raw = input.u16();
    int32_t capacity =
        (raw & 0x8000) != 0 ? -static_cast<int32_t>(raw & 0xFF) : static_cast<int32_t>(raw % 600);
    std::vector<uint8_t> bytes = input.rest();
    std::string path(bytes.begin(), bytes.end());
    path = path.c_str();  // up to the first NUL

    size_t cells = static_cast<size_t>(std::max(capacity, 1));
    auto got = std::make_unique<char[]>(cells);
    auto want = std::make_unique<char[]>(std::max<size_t>(cells, path.size() + 2));
    std::memset(got.get(), 0x7E, cells);
    int32_t status = ek_path_resolve(path.c_str(), got.get(), capacity);
    int32_t expected = expected_resolve(path.c_str(), want.get(), capacity);
    FUZZ_CHECK(status == expected);
    if (capacity < 1) {
        FUZZ_CHECK(got[0] == 0x7E);  // refused: nothing written
        return 0;
    }
    // Terminated inside the buffer, and the text the steps produce.
    FUZZ_CHECK(std::memchr(got.get(), '\0', cells) != nullptr);
    FUZZ_CHECK(std::strcmp(got.get(), want.get()) == 0);
    FUZZ_CHECK(std::strlen(got.get()) <= path.size());
    return 0;
}
