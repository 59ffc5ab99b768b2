// The progress line: on a terminal for long work, never in a pipe unless
// asked for, never on a terminal when refused.

#include <string>

#include "ekgz_support.h"

namespace ekgz_test {
namespace {

using ProgressLine = EkgzTest;

TEST_F(ProgressLine, ShowsOnATerminalOnly) {
    // Large enough to count as long work from the start (64 MiB), quick to
    // compress.
    ASSERT_EQ(sh("head -c 70000000 /dev/zero > big", dir_).status, 0);
    const struct {
        const char *name;
        const char *command;
        bool shown;
    } cases[] = {
        {"terminal", "script -qec '$E -1 -k -f big' /dev/null", true},
        {"terminal, refused", "script -qec '$E -1 -k -f --no-progress big' /dev/null", false},
        {"pipe", "$E -1 -k -f big 2>&1 | cat", false},
        {"pipe, asked for", "$E -1 -k -f --progress big 2>&1 | cat", true},
        {"terminal, decompressing", "script -qec '$E -d -f -k big.gz' /dev/null", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Result run = sh(c.command, dir_);
        EXPECT_EQ(run.status, 0) << run.err;
        const bool shown = run.out.find("MB/s") != std::string::npos;
        EXPECT_EQ(shown, c.shown) << run.out;
        if (shown) {
            // Drawn over itself and cleared at the end.
            EXPECT_NE(run.out.find('\r'), std::string::npos);
            EXPECT_NE(run.out.find("\r\033[K"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace ekgz_test
