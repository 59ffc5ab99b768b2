// ek_path_compare_wc over arbitrary paths and wildcards. The answer must be
// the documented one (computed here by a table over path and wildcard
// positions), and hostile wildcards must not take the run past libFuzzer's
// time limit.
//
// Layout: flags (1 byte; bit 0 ignore case), then the path and the wildcard,
// separated by the first NUL.
#include <string>

#include "ek/ek_path.h"
#include "fuzz_support.h"

namespace {

bool bytes_match(char p, char w, bool ignore_case) {
    if ((p == '\\' && w == '/') || (p == '/' && w == '\\'))
        return true;
    if (ignore_case) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return fold(p) == fold(w);
    }
    return p == w;
}

// match(p, w) of the documented recursion, for every suffix pair, from the
// wildcard's end backwards. A "*" tries the rest of the path from each byte
// that is left, never the empty rest; a path used up matches when the
// wildcard is used up too or stands at a "*".
bool expected_match(const std::string &path, const std::string &wc, bool ignore_case) {
    size_t n = path.size(), m = wc.size();
    std::vector<char> next(n + 1), cur(n + 1);  // columns w + 1 and w
    for (size_t w = m + 1; w-- > 0;) {
        char c = w < m ? wc[w] : '\0';
        cur[n] = c == '\0' || c == '*';
        bool any = false;  // some q in [p, n - 1] with match(q, w + 1)
        for (size_t p = n; p-- > 0;) {
            if (w == m) {
                cur[p] = false;
            } else if (c == '*') {
                any = any || next[p];
                cur[p] = w + 1 == m || any;
            } else {
                cur[p] = bytes_match(path[p], c, ignore_case) && next[p + 1];
            }
        }
        std::swap(next, cur);
    }
    return next[0] != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ek_fuzz::Input input(data, size);
    bool ignore_case = (input.u8() & 1) != 0;
    std::vector<uint8_t> bytes = input.rest();
    std::string all(bytes.begin(), bytes.end());
    size_t nul = all.find('\0');
    std::string path = all.substr(0, nul);
    std::string wildcard = nul == std::string::npos ? std::string() : all.substr(nul + 1);
    wildcard = wildcard.c_str();

    int32_t status = ek_path_compare_wc(path.c_str(), wildcard.c_str(), ignore_case ? 1 : 0);
    FUZZ_CHECK(status == EK_OK || status == EK_EXIST_ERROR);
    FUZZ_CHECK((status == EK_OK) == expected_match(path, wildcard, ignore_case));
    return 0;
}
