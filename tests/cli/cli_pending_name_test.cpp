// Nobody can tell in advance which names a run will try for its pending
// file: were they computable from the process id and the clock, another user
// could create them first in a shared directory and block the run.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli_support.h"
#include "wendle.h"

namespace cli_test {
namespace {

// The random part of a pending name, or empty when the name is malformed.
std::string random_part(const std::string &name, pid_t pid) {
    std::smatch match;
    static const std::regex kPattern(R"(\.wendle-([0-9a-f]+)-([0-9a-f]{16}))");
    if (!std::regex_match(name, match, kPattern))
        return "";
    if (std::stoul(match[1].str(), nullptr, 16) != static_cast<unsigned long>(pid))
        return "";
    return match[2].str();
}

// What a generator seeded with the clock's second would give as 64 bits in
// hex: the C library's rand(), seeded as the library's ek_os_rand seeds it.
std::string clock_seeded_hex(time_t second) {
    std::srand(static_cast<unsigned>(second) ^ 0x9E3779B9u);
    std::string hex;
    for (int i = 0; i < 8; ++i) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02x", (std::rand() >> 7) & 0xFF);
        hex += byte;
    }
    return hex;
}

// Twenty processes forked from one: the same process state, the same second
// (or two), so any name derived from process-wide generator state or from
// the clock would repeat in them.
TEST(PendingName, DiffersInProcessesStartedAlike) {
    const time_t first = std::time(nullptr);
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const RunResult child = run_in_child([] {
            char name[kPendingNameCapacity];
            if (!wendle_pending_name(name, sizeof name))
                return 1;
            std::printf("%d %s", static_cast<int>(getpid()), name);
            return 0;
        });
        ASSERT_EQ(child.status, 0);
        const size_t space = child.out.find(' ');
        ASSERT_NE(space, std::string::npos) << child.out;
        const auto pid = static_cast<pid_t>(std::stol(child.out.substr(0, space)));
        const std::string random = random_part(child.out.substr(space + 1), pid);
        ASSERT_FALSE(random.empty()) << child.out;
        EXPECT_TRUE(seen.insert(random).second) << "repeated: " << random;
    }
    const time_t last = std::time(nullptr);
    for (time_t second = first - 1; second <= last + 1; ++second)
        EXPECT_EQ(seen.count(clock_seeded_hex(second)), 0u) << second;
}

// The C library's generator (which ek_os_rand also draws from and seeds) is
// left as it was: the tool's names take nothing from it.
TEST(PendingName, LeavesTheProcessGeneratorAlone) {
    std::srand(1234);
    const int expected = std::rand();
    std::srand(1234);
    char name[kPendingNameCapacity];
    ASSERT_TRUE(wendle_pending_name(name, sizeof name));
    EXPECT_EQ(std::rand(), expected);
}

}  // namespace
}  // namespace cli_test
