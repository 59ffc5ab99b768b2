// Matching a path against a wildcard in which "*" stands for any run of bytes.
//
// The match is defined by a backtracking search: a "*" that is not the last
// byte of the wildcard tries each start for the rest of the wildcard from the
// current path byte up to the last one (never the empty rest), and a path
// that runs out where the wildcard is used up or stands at a "*" matches,
// whatever follows that "*". Backtracking literally takes exponential time
// and a stack frame per "*", so the same answer is computed here in one
// forward pass with constant memory:
//
//  * A "*" reached at path position p can go on from any position in
//    [p, n-1], so of all the ways to reach it only the smallest p matters,
//    and a run of "*" acts as one.
//  * The literal run after a "*" therefore only needs its leftmost
//    occurrence that ends before the path does; the run ending exactly at the
//    path's end is a match on its own, since the path is then used up where
//    the wildcard is used up or stands at a "*".
//
// The time is bounded by the path length times the wildcard length.

#include <cstring>

#include "ek/ek_path.h"

namespace {

// The two separators match each other; with ignore_case, A-Z match a-z.
constexpr char canonical(char c, bool ignore_case) {
    if (c == '\\')
        return '/';
    if (ignore_case && c >= 'A' && c <= 'Z')
        return static_cast<char>(c - 'A' + 'a');
    return c;
}

bool same(char p, char w, bool ignore_case) {
    return canonical(p, ignore_case) == canonical(w, ignore_case);
}

// Whether the len wildcard bytes at w match the len path bytes at p.
bool run_matches(const char *p, const char *w, size_t len, bool ignore_case) {
    for (size_t k = 0; k < len; ++k) {
        if (!same(p[k], w[k], ignore_case))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int32_t ek_path_compare_wc(const char *path, const char *wildcard, uint8_t ignore_case) {
    const bool fold = ignore_case != 0;
    size_t i = 0;
    size_t j = 0;
    // The literal head, up to the first "*".
    while (wildcard[j] != '*') {
        if (path[i] == '\0')
            return wildcard[j] == '\0' ? EK_OK : EK_EXIST_ERROR;
        if (wildcard[j] == '\0' || !same(path[i], wildcard[j], fold))
            return EK_EXIST_ERROR;
        ++i;
        ++j;
    }
    if (path[i] == '\0')
        return EK_OK;

    const size_t n = i + std::strlen(path + i);
    size_t pos = i;  // the earliest path position at the current "*"; always < n
    for (;;) {
        while (wildcard[j] == '*')
            ++j;
        if (wildcard[j] == '\0')
            return EK_OK;
        size_t len = 0;
        while (wildcard[j + len] != '\0' && wildcard[j + len] != '*')
            ++len;

        if (n - pos >= len && run_matches(path + n - len, wildcard + j, len, fold))
            return EK_OK;
        if (wildcard[j + len] == '\0')
            return EK_EXIST_ERROR;

        size_t q = pos;
        while (q + len < n && !run_matches(path + q, wildcard + j, len, fold))
            ++q;
        if (q + len >= n)
            return EK_EXIST_ERROR;
        pos = q + len;
        j += len;
    }
}
