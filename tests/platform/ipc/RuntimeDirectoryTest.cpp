/*
 * Tests RuntimeDirectory against candidates built inside a fresh temporary base. As the rows show,
 * Check accepts only a real directory that the user owns and that gives no access to group or
 * others, and Locate takes XDG_RUNTIME_DIR only when it passes the same test. Each row's make
 * function builds one candidate and answers its path.
 */
#include "platform/ipc/RuntimeDirectory.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>

#include "TempDirectory.h"
#include "platform/ipc/IpcError.h"

namespace plovermist {
namespace {

namespace fs = std::filesystem;
using test::TempDirectory;

struct CandidateRow {
    const char* name;
    // Makes the candidate inside a fresh private directory and answers its path.
    std::function<fs::path(const fs::path& base)> make;
    bool accepted;
    // Only root can give a directory to another user.
    bool needsRoot = false;
};

void PrintTo(const CandidateRow& row, std::ostream* out) {
    *out << row.name;
}

fs::path Private(const fs::path& base) {
    // mkdir asks for 0700, and umask can only clear bits from it.
    const fs::path dir = base / "run";
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

fs::path WithMode(const fs::path& base, mode_t mode) {
    // chmod is not reduced by umask, so modes such as 0777 really open the directory, which mkdir
    // alone might not do.
    const fs::path dir = Private(base);
    ::chmod(dir.c_str(), mode);
    return dir;
}

class RuntimeDirectoryCheck : public testing::TestWithParam<CandidateRow> {};

TEST_P(RuntimeDirectoryCheck, AcceptsOnlyAPrivateDirectoryOfTheUser) {
    // Rows that give a directory to another user are skipped unless the test runs as root.
    if (GetParam().needsRoot && ::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a directory away";
    }
    TempDirectory base;
    const fs::path candidate = GetParam().make(base.Path());
    if (GetParam().accepted) {
        // Only the private directory row expects Check to pass.
        EXPECT_NO_THROW(RuntimeDirectory::Check(candidate));
    } else {
        EXPECT_THROW(RuntimeDirectory::Check(candidate), IpcError);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RuntimeDirectoryCheck,
    testing::Values(
        CandidateRow{"PrivateDirectory", Private, true},
        CandidateRow{"SymbolicLinkToAPrivateDirectory",
                     [](const fs::path& base) {
                         // The link points at a directory that would pass on its own, so the
                         // refusal comes from the link itself.
                         fs::create_directory_symlink(Private(base), base / "link");
                         return base / "link";
                     },
                     false},
        CandidateRow{"OpenToEveryone", [](const fs::path& b) { return WithMode(b, 0777); }, false},
        CandidateRow{"ReadableByTheGroup", [](const fs::path& b) { return WithMode(b, 0750); },
                     false},
        CandidateRow{"OwnedByAnotherUser",
                     [](const fs::path& base) {
                         const fs::path dir = Private(base);
                         const passwd* nobody = ::getpwnam("nobody");
                         EXPECT_NE(nobody, nullptr);
                         // Changing the owner to another user needs root, which is why this row
                         // sets needsRoot.
                         EXPECT_EQ(::chown(dir.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
                         return dir;
                     },
                     false, true},
        CandidateRow{"RegularFile",
                     [](const fs::path& base) {
                         // Mode 0700 makes the file type the only difference from the accepted
                         // row.
                         std::ofstream(base / "file") << "x";
                         ::chmod((base / "file").c_str(), 0700);
                         return base / "file";
                     },
                     false},
        CandidateRow{"Missing", [](const fs::path& base) { return base / "none"; }, false}),
    [](const testing::TestParamInfo<CandidateRow>& info) { return info.param.name; });

TEST(RuntimeDirectoryLocate, TakesXdgRuntimeDirWhenItIsPrivate) {
    TempDirectory base;
    // The overwrite flag 1 replaces any value that is already set.
    ASSERT_EQ(::setenv("XDG_RUNTIME_DIR", base.Path().c_str(), 1), 0);
    // When the variable's directory passes, Locate returns that path unchanged.
    EXPECT_EQ(RuntimeDirectory::Locate(), base.Path());
}

TEST(RuntimeDirectoryLocate, RefusesXdgRuntimeDirThatOthersCanEnter) {
    TempDirectory base;
    ::chmod(base.Path().c_str(), 0755);
    // After the chmod to 0755 others can enter, so Locate must refuse the directory.
    ASSERT_EQ(::setenv("XDG_RUNTIME_DIR", base.Path().c_str(), 1), 0);
    EXPECT_THROW(RuntimeDirectory::Locate(), IpcError);
}

}  // namespace
}  // namespace plovermist
