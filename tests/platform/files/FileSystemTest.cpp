/*
 * Tests the FileSystem wrappers and FileDescriptor against real files, links and directories,
 * checking both the answers the calls return and what they leave on disk afterwards. Each test
 * gets a fresh private directory from the fixture, made in SetUp and removed in TearDown, so every
 * path is built by appending to dir. The table-driven existence test runs one lambda per row to
 * build what stands at the path before asking. Failures are checked two ways: boolean answers for
 * ReplaceFile and DeleteFile, a thrown FileError carrying errno for RemoveFile.
 */
#include "platform/files/FileSystem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/files/FileError.h"

namespace plovermist {
namespace {

namespace fs = std::filesystem;

// A path that cannot be opened reads as an empty string, so tests compare contents without
// checking the stream first.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "plovermist-files-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, which is why the pattern is a mutable string
        // passed by data().
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string dir;
};

// One row of the existence table: name becomes the test's suffix, make builds what stands at the
// path, exists is the expected answer.
struct ExistsCase {
    const char* name;
    std::function<void(const std::string& path)> make;
    bool exists;
};

// Lets gtest print a failing row by its name instead of dumping the struct's bytes, which include
// a std::function.
void PrintTo(const ExistsCase& row, std::ostream* out) {
    *out << row.name;
}

class FileSystemExistsTest : public FileSystemTest,
                             public ::testing::WithParamInterface<ExistsCase> {};

TEST_P(FileSystemExistsTest, AnswersWhetherAnythingStandsAtThePath) {
    const std::string path = dir + "/thing";
    GetParam().make(path);
    EXPECT_EQ(FileSystem::Exists(path), GetParam().exists);
}

// The dangling link expects true, so Exists must report the link itself rather than follow it to
// the missing target.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileSystemExistsTest,
    ::testing::Values(
        ExistsCase{"File", [](const std::string& p) { std::ofstream(p) << "x"; }, true},
        ExistsCase{"Directory", [](const std::string& p) { fs::create_directory(p); }, true},
        ExistsCase{"DanglingLink",
                   [](const std::string& p) { fs::create_symlink(p + "-nowhere", p); }, true},
        ExistsCase{"Missing", [](const std::string&) {}, false}),
    [](const ::testing::TestParamInfo<ExistsCase>& info) { return std::string(info.param.name); });

// The source is renamed onto the target, so afterwards the target holds the source's content and
// the source name is gone.
TEST_F(FileSystemTest, ReplaceFileReplacesAnExistingTarget) {
    std::ofstream(dir + "/a.DTM") << "new";
    std::ofstream(dir + "/a") << "old";
    ASSERT_TRUE(FileSystem::ReplaceFile(dir + "/a.DTM", dir + "/a"));
    EXPECT_EQ(ReadAll(dir + "/a"), "new");
    EXPECT_FALSE(FileSystem::Exists(dir + "/a.DTM"));
}

// A directory at the target makes the replace fail and leaves both the source file and the
// directory untouched.
TEST_F(FileSystemTest, ReplaceFileOntoADirectoryFailsAndKeepsBoth) {
    std::ofstream(dir + "/a.DTM") << "new";
    fs::create_directory(dir + "/a");
    EXPECT_FALSE(FileSystem::ReplaceFile(dir + "/a.DTM", dir + "/a"));
    EXPECT_EQ(ReadAll(dir + "/a.DTM"), "new");
    EXPECT_TRUE(fs::is_directory(dir + "/a"));
}

// A second delete of the same path must answer false rather than raise.
TEST_F(FileSystemTest, DeleteFileAnswersWhetherItDeleted) {
    std::ofstream(dir + "/f") << "x";
    EXPECT_TRUE(FileSystem::DeleteFile(dir + "/f"));
    EXPECT_FALSE(FileSystem::Exists(dir + "/f"));
    EXPECT_FALSE(FileSystem::DeleteFile(dir + "/f"));
}

// The FileError must carry EISDIR and name the path in what().
TEST_F(FileSystemTest, RemoveFileOnADirectoryRaisesWithTheReason) {
    fs::create_directory(dir + "/UpDate.dll");
    try {
        FileSystem::RemoveFile(dir + "/UpDate.dll");
        FAIL() << "removing a directory did not raise";
    } catch (const FileError& error) {
        EXPECT_EQ(error.Errno(), EISDIR);
        EXPECT_NE(std::string(error.what()).find("UpDate.dll"), std::string::npos);
    }
    EXPECT_TRUE(fs::is_directory(dir + "/UpDate.dll"));
}

// CreateDirectory makes no parents and raises nothing: an existing directory or a missing parent
// must not throw out of the test.
TEST_F(FileSystemTest, CreateDirectoryMakesOneLevelAndIgnoresFailures) {
    FileSystem::CreateDirectory(dir + "/level");
    EXPECT_TRUE(fs::is_directory(dir + "/level"));
    FileSystem::CreateDirectory(dir + "/level");           // exists already
    FileSystem::CreateDirectory(dir + "/missing/level2");  // parent missing
    EXPECT_FALSE(FileSystem::Exists(dir + "/missing"));
}

// Appending x and taking parent_path compares the directory whatever the trailing slash. The
// comparison is against a canonical path, so the answer must be resolved too.
TEST_F(FileSystemTest, ExecutableDirectoryIsTheTestBinarysDirectoryWithASlash) {
    const std::string exeDir = FileSystem::ExecutableDirectory();
    ASSERT_FALSE(exeDir.empty());
    EXPECT_EQ(exeDir.back(), '/');
    EXPECT_EQ(fs::path(exeDir + "x").parent_path(), fs::canonical("/proc/self/exe").parent_path());
}

TEST_F(FileSystemTest, CurrentDirectoryIsTheProcesssWorkingDirectory) {
    EXPECT_EQ(FileSystem::CurrentDirectory(), fs::current_path().string());
}

TEST_F(FileSystemTest, OpenReadOnlyGivesACloseOnExecDescriptorOrAnInvalidOne) {
    std::ofstream(dir + "/f") << "x";
    const FileDescriptor fd = FileSystem::OpenReadOnly(dir + "/f");
    ASSERT_TRUE(fd.IsValid());
    EXPECT_NE(::fcntl(fd.Get(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(::fcntl(fd.Get(), F_GETFL) & O_ACCMODE, O_RDONLY);
    EXPECT_FALSE(FileSystem::OpenReadOnly(dir + "/missing").IsValid());
}

// After Close, F_GETFD on the raw number fails, showing the descriptor was really closed, and a
// read on the pipe's other end gives 0 because no write end remains. The moved-from writer must
// own nothing, or its destructor would close the same number a second time.
TEST(FileDescriptorTest, MovingTransfersOwnershipAndCloseReleases) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    FileDescriptor reader(pipeEnds[0]);
    FileDescriptor writer(pipeEnds[1]);
    FileDescriptor moved(std::move(writer));
    EXPECT_FALSE(writer.IsValid());
    EXPECT_EQ(moved.Get(), pipeEnds[1]);
    EXPECT_TRUE(moved.Close());
    EXPECT_FALSE(moved.IsValid());
    EXPECT_EQ(::fcntl(pipeEnds[1], F_GETFD), -1);
    char c;
    EXPECT_EQ(::read(reader.Get(), &c, 1), 0);  // the write end is gone
}

}  // namespace
}  // namespace plovermist
