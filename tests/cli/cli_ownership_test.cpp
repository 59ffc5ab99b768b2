// Who owns the new file. A replaced target keeps its owner and group as far
// as the process may set them; where its group cannot be kept, the new file
// has no group permissions. Without a target, the new file is what any new
// file in the directory would be. A set-group-ID directory gives new files
// its own group, not the process's: the new file's actual group is what has
// to be compared with the target's.

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli_support.h"

namespace cli_test {
namespace {

constexpr uid_t kOwner = 4321;     // a user whose only group is its own, 4321
constexpr gid_t kGroup = 4322;     // a group the user is in only where a case says so
constexpr gid_t kDirGroup = 4323;  // the group of the set-group-ID directory
constexpr int kNone = -1;

using Safety = CliTest;

struct Owner {
    int uid;
    int gid;
    int mode;
};

// The owner, group and permission bits of `path` (all kNone when missing).
Owner owner_of(const fs::path &path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return {kNone, kNone, kNone};
    return {static_cast<int>(info.st_uid), static_cast<int>(info.st_gid),
            static_cast<int>(info.st_mode & 07777)};
}

void expect_owner(const fs::path &path, const Owner &expected) {
    const Owner actual = owner_of(path);
    EXPECT_EQ(actual.uid, expected.uid);
    EXPECT_EQ(actual.gid, expected.gid);
    EXPECT_EQ(actual.mode, expected.mode) << std::oct << "0" << actual.mode;
}

void set_owner(const fs::path &path, const Owner &owner) {
    ASSERT_EQ(chown(path.c_str(), static_cast<uid_t>(owner.uid), static_cast<gid_t>(owner.gid)), 0);
    ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(owner.mode)), 0);
}

// A set-group-ID directory of kDirGroup that everyone may write.
fs::path make_shared_dir(const fs::path &parent) {
    const fs::path shared = parent / "shared";
    fs::create_directory(shared);
    EXPECT_EQ(chown(shared.c_str(), 0, kDirGroup), 0);
    EXPECT_EQ(chmod(shared.c_str(), 02777), 0);
    return shared;
}

// One run's files in `dir`: the source "o" (or "o.gz" to extract) with
// `source`'s owner, and the target "o.gz" (or "o") unless `target` is kNone.
// Returns the target's path.
fs::path prepare(const fs::path &dir, bool extract, const std::string &gz, const Owner &source,
                 const Owner &target) {
    const fs::path source_path = dir / (extract ? "o.gz" : "o");
    const fs::path target_path = dir / (extract ? "o" : "o.gz");
    fs::remove(target_path);
    write_file(source_path, extract ? gz : "owned\n");
    set_owner(source_path, source);
    if (target.uid != kNone) {
        write_file(target_path, "old");
        set_owner(target_path, target);
    }
    return target_path;
}

std::vector<std::string> args_of(bool extract) {
    return extract ? std::vector<std::string>{"-x", "o.gz"} : std::vector<std::string>{"o"};
}

// Replacing a target keeps its owner and group where the process may set
// them (as root). Where it may not, the new file is the process's, and its
// group bits go: they would open it to another group than the target's.
TEST_F(Safety, ReplacedTargetKeepsOwnerAndGroup) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may give a file another owner";
    const std::string gz = gzip_of("owned\n", "", dir_);
    for (const bool extract : {false, true}) {
        SCOPED_TRACE(extract ? "extract" : "compress");
        const fs::path target = dir_ / (extract ? "o" : "o.gz");
        write_file(dir_ / (extract ? "o.gz" : "o"), extract ? gz : "owned\n");
        write_file(target, "old");
        ASSERT_EQ(chmod(target.c_str(), 0640), 0);
        ASSERT_EQ(chown(target.c_str(), kOwner, kGroup), 0);
        const RunResult run = run_wendle(args_of(extract), dir_);
        ASSERT_EQ(run.status, 0) << run.out;
        expect_owner(target, {kOwner, kGroup, 0640});
        EXPECT_NE(read_file(target), "old");
    }
    // A user replacing their own file whose group they are not in.
    const UserPlace place(kOwner);
    if (!place.ok())
        GTEST_SKIP() << place.why();
    const fs::path &work = place.work();
    write_file(work / "u", "user's\n");
    write_file(work / "u.gz", "old");
    ASSERT_EQ(chown((work / "u").c_str(), kOwner, kOwner), 0);
    ASSERT_EQ(chown((work / "u.gz").c_str(), kOwner, kGroup), 0);
    ASSERT_EQ(chmod((work / "u.gz").c_str(), 0664), 0);
    const RunResult run = run_wendle({"u"}, work, place.options());
    ASSERT_EQ(run.status, 0) << run.out;
    expect_owner(work / "u.gz", {kOwner, kOwner, 0604});
    EXPECT_TRUE(pending_files(work).empty());
}

// As root in a set-group-ID directory: the new file starts with the
// directory's group even where the target has root's own.
TEST_F(Safety, RootInSetGroupIdDirectoryKeepsTargetGroup) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may give files of other groups";
    const fs::path shared = make_shared_dir(dir_);
    const std::string gz = gzip_of("owned\n", "", dir_);
    struct OwnerCase {
        const char *what;
        Owner target;  // uid kNone: no target
        Owner expected;
    };
    const std::vector<OwnerCase> cases = {
        {"target of root's own group", {0, 0, 0664}, {0, 0, 0664}},
        {"target of another owner and group", {kOwner, kGroup, 0640}, {kOwner, kGroup, 0640}},
        {"no target: the directory's group, as for any new file",
         {kNone, kNone, kNone},
         {0, static_cast<int>(kDirGroup), 0644}},
    };
    for (const bool extract : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << (extract ? "extract, " : "compress, ") << c.what);
            const fs::path target = prepare(shared, extract, gz, {0, 0, 0664}, c.target);
            const RunResult run = run_wendle(args_of(extract), shared);
            ASSERT_EQ(run.status, 0) << run.out;
            expect_owner(target, c.expected);
            EXPECT_NE(read_file(target), "old");
        }
    }
}

// A user whose own group is not the target's, or not the directory's, in a
// set-group-ID directory that the user may write.
TEST_F(Safety, UserInSetGroupIdDirectoryKeepsTargetGroupOrDropsGroupBits) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may run the tool as another user";
    const UserPlace place(kOwner);
    if (!place.ok())
        GTEST_SKIP() << place.why();
    const fs::path shared = make_shared_dir(place.work());
    const std::string gz = gzip_of("owned\n", "", dir_);
    const int user = static_cast<int>(kOwner);
    const int group = static_cast<int>(kGroup);
    const int dir_group = static_cast<int>(kDirGroup);
    struct OwnerCase {
        const char *what;
        Owner target;                // uid kNone: no target
        std::vector<gid_t> members;  // the user's further groups
        Owner expected;
    };
    const std::vector<OwnerCase> cases = {
        {"target of the user's own group", {user, user, 0660}, {}, {user, user, 0660}},
        {"target of a group the user is in", {user, group, 0660}, {kGroup}, {user, group, 0660}},
        {"target of a group the user is not in", {user, group, 0660}, {}, {user, dir_group, 0600}},
        {"no target: the directory's group, as for any new file",
         {kNone, kNone, kNone},
         {},
         {user, dir_group, 0640}},
    };
    for (const bool extract : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << (extract ? "extract, " : "compress, ") << c.what);
            const fs::path target = prepare(shared, extract, gz, {user, user, 0660}, c.target);
            RunOptions options = place.options();
            options.groups = c.members;
            const RunResult run = run_wendle(args_of(extract), shared, options);
            ASSERT_EQ(run.status, 0) << run.out;
            expect_owner(target, c.expected);
            EXPECT_NE(read_file(target), "old");
        }
    }
    EXPECT_TRUE(pending_files(place.work()).empty());
}

}  // namespace
}  // namespace cli_test
