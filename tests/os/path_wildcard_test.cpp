// Wildcard matching of paths.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ek/ek_path.h"

namespace {

struct Case {
    const char *path;
    const char *wildcard;
    uint8_t ignore_case;
    int32_t status;
};

TEST(PathCompareWc, MatchesTheDefinedCases) {
    const Case cases[] = {
        {"abc", "a*c", 0, EK_OK},
        {"abc", "a*b", 0, EK_EXIST_ERROR},
        {"abc", "*", 0, EK_OK},
        {"abc", "abc*x", 0, EK_OK},       // a path used up before a "*" matches
        {"a", "**x", 0, EK_EXIST_ERROR},  // the empty rest of the path is never tried
        {"", "", 0, EK_OK},
        {"", "*", 0, EK_OK},
        {"", "a", 0, EK_EXIST_ERROR},
        {"A/B", "a\\b", 1, EK_OK},
        {"A/B", "a\\b", 0, EK_EXIST_ERROR},
        {"abc", "a?c", 0, EK_EXIST_ERROR},
        // Further cases of the same rules.
        {"a?c", "a?c", 0, EK_OK},
        {"abc", "abc", 0, EK_OK},
        {"abc", "ab", 0, EK_EXIST_ERROR},
        {"ab", "abc", 0, EK_EXIST_ERROR},
        {"abc", "*c", 0, EK_OK},
        {"abc", "*b", 0, EK_EXIST_ERROR},
        {"abcbc", "a*bc", 0, EK_OK},
        {"abc", "a*c*zz", 0, EK_OK},  // used up at the end of "c", before a "*"
        {"abcd", "a*c*zz", 0, EK_EXIST_ERROR},
        {"ab", "ab*", 0, EK_OK},
        {"ab", "ab**", 0, EK_OK},
        {"a", "*a", 0, EK_OK},
        {"a", "**", 0, EK_OK},
        {"dir\\file.TXT", "DIR/*.txt", 1, EK_OK},
        {"dir\\file.TXT", "dir/*.txt", 0, EK_EXIST_ERROR},
        {"x\xC3\xA9", "X\xC3\xA9", 1, EK_OK},  // only A-Z are folded
        {"\xC3\xA9", "\xC3\x89", 1, EK_EXIST_ERROR},
        {"[", "{", 1, EK_EXIST_ERROR},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ek_path_compare_wc(c.path, c.wildcard, c.ignore_case), c.status)
            << '"' << c.path << "\" vs \"" << c.wildcard << "\" flag " << int{c.ignore_case};
    }
}

// The matching rules written as the plain backtracking search that defines
// them; exponential, so only for short strings.
int32_t reference_match(const char *path, const char *wildcard, bool fold) {
    auto lower = [fold](char c) {
        return fold && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    while (*path != '\0') {
        const char w = *wildcard++;
        if (w == '*') {
            if (*wildcard == '\0')
                return EK_OK;
            for (; *path != '\0'; ++path) {
                if (reference_match(path, wildcard, fold) == EK_OK)
                    return EK_OK;
            }
            return EK_EXIST_ERROR;
        }
        const char p = *path;
        const bool match =
            (p == '\\' && w == '/') || (p == '/' && w == '\\') || lower(p) == lower(w);
        if (!match)
            return EK_EXIST_ERROR;
        ++path;
    }
    return *wildcard == '\0' || *wildcard == '*' ? EK_OK : EK_EXIST_ERROR;
}

// Every string of up to max_length bytes from alphabet, shortest first.
std::vector<std::string> all_strings(const std::string &alphabet, size_t max_length) {
    std::vector<std::string> result{""};
    for (size_t from = 0; result[from].size() < max_length; ++from) {
        for (char c : alphabet)
            result.push_back(result[from] + c);
        if (from + 1 == result.size())
            break;
    }
    return result;
}

TEST(PathCompareWc, AgreesWithTheBacktrackingDefinitionOnEveryShortInput) {
    const std::vector<std::string> paths = all_strings("aB/\\", 5);
    const std::vector<std::string> wildcards = all_strings("Ab\\*", 5);
    int mismatches = 0;
    for (const std::string &path : paths) {
        for (const std::string &wildcard : wildcards) {
            for (uint8_t flag : {uint8_t{0}, uint8_t{1}}) {
                const int32_t want = reference_match(path.c_str(), wildcard.c_str(), flag != 0);
                if (ek_path_compare_wc(path.c_str(), wildcard.c_str(), flag) != want &&
                    ++mismatches <= 10) {
                    ADD_FAILURE() << '"' << path << "\" vs \"" << wildcard << "\" flag "
                                  << int{flag} << " should give " << want;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Inputs on which the backtracking search would take exponential time or a
// stack frame per "*"; a runaway here hangs until the test times out.
TEST(PathCompareWc, HostileWildcardsFinishWithTheDefinedResult) {
    struct Hostile {
        std::string path;
        std::string wildcard;
        int32_t status;
    };
    std::string groups;
    for (int k = 0; k < 30; ++k)
        groups += "*a";
    const std::string as(200, 'a');
    const std::string stars(100000, '*');
    const Hostile cases[] = {
        {as, groups, EK_OK},
        {as + "c", groups, EK_EXIST_ERROR},
        {as + "c", groups + "*b", EK_EXIST_ERROR},
        {as + "b", groups + "*b", EK_OK},
        {as, groups + "*b", EK_OK},  // used up after an "a", before a "*"
        {"abc", stars, EK_OK},
        {"", stars, EK_OK},
        {"abc", stars + "x", EK_EXIST_ERROR},
        {"abc", stars + "c", EK_OK},
        {as + "c", stars + "a" + stars + "b", EK_EXIST_ERROR},
    };
    for (const Hostile &c : cases) {
        EXPECT_EQ(ek_path_compare_wc(c.path.c_str(), c.wildcard.c_str(), 0), c.status)
            << c.path.substr(0, 40) << " vs " << c.wildcard.substr(0, 40);
    }
}

}  // namespace
