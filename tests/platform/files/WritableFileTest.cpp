/*
 * Tests WritableFile against real files in a fresh temporary directory per test. The cases cover
 * creating or truncating on Open, failing without leaving a file, permissions and close-on-exec.
 * They also check that buffered writes keep their order across the buffer's end, that an error
 * from the kernel surfaces as a FileError with its errno, and what Discard and a write on a closed
 * file do. FileSizeLimit changes process-wide limits for one test and puts them back when it goes
 * out of scope.
 */
#include "platform/files/WritableFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/files/FileError.h"

namespace plovermist {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class WritableFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "plovermist-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string dir;
};

struct OpenCase {
    const char* name;
    const char* relativePath;
    const char* existingContent;  // nullptr: nothing stands at the path beforehand
    bool opens;
};

void PrintTo(const OpenCase& row, std::ostream* out) {
    *out << row.name;
}

class WritableFileOpenTest : public WritableFileTest,
                             public ::testing::WithParamInterface<OpenCase> {};

// pread at offset 0 confirms the flushed bytes reached the descriptor before Close. In the
// truncating row the old content is longer than "abc", so reading exactly "abc" shows the file was
// cut.
TEST_P(WritableFileOpenTest, OpensForReadAndWriteFromAnEmptyFile) {
    const OpenCase& row = GetParam();
    const std::string path = dir + "/" + row.relativePath;
    if (row.existingContent != nullptr) {
        std::ofstream(path) << row.existingContent;
    }
    WritableFile file;
    ASSERT_EQ(file.Open(path), row.opens);
    EXPECT_EQ(file.IsOpen(), row.opens);
    if (!row.opens) {
        // A failed Open must not create anything at the path.
        EXPECT_FALSE(fs::exists(path));
        return;
    }
    file.Write("abc", 3);
    file.Flush();
    char back[3] = {};
    ASSERT_EQ(::pread(file.Fd(), back, 3, 0), 3);
    EXPECT_EQ(std::string(back, 3), "abc");
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(ReadAll(path), "abc");
    const auto permissions = fs::status(path).permissions();
    EXPECT_EQ(permissions & fs::perms::others_write, fs::perms::none);
    EXPECT_NE(permissions & fs::perms::owner_write, fs::perms::none);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WritableFileOpenTest,
    ::testing::Values(OpenCase{"CreatesANewFile", "new.DTM", nullptr, true},
                      OpenCase{"TruncatesAnExistingFile", "old.DTM", "a much longer old content",
                               true},
                      OpenCase{"FailsInAMissingDirectory", "missing/new.DTM", nullptr, false}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

TEST_F(WritableFileTest, DescriptorIsCloseOnExec) {
    WritableFile file;
    ASSERT_TRUE(file.Open(dir + "/f"));
    EXPECT_NE(::fcntl(file.Fd(), F_GETFD) & FD_CLOEXEC, 0);
}

// Restores the file size limit and SIGXFSZ's disposition that the test changed.
class FileSizeLimit {
public:
    // Only the soft limit changes; the hard limit is copied from the saved values.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limited = saved;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
        // Past the limit the kernel sends SIGXFSZ, which would end the process; ignored, the
        // write fails with EFBIG instead, which is what a caller must see.
        savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved{};
    void (*savedHandler)(int) = SIG_DFL;
};

// The limit is set after Open and is smaller than the 4096-byte block. Because Write may only
// buffer, the error is accepted from either Write or Close.
TEST_F(WritableFileTest, WriteBeyondTheFileSizeLimitRaisesFileErrorWithErrno) {
    WritableFile file;
    ASSERT_TRUE(file.Open(dir + "/big.DTM"));
    const std::string block(4096, 'x');
    FileSizeLimit limit(1000);
    try {
        file.Write(block.data(), block.size());
        file.Close();  // the buffered block is written out here at the latest
        FAIL() << "the write past the limit did not raise";
    } catch (const FileError& error) {
        EXPECT_EQ(error.Errno(), EFBIG);
    }
}

// Each block's fill letter comes from the total written so far, so lost or reordered bytes show
// up. The first block is 'a', and the second is 'a' + 4096 % 26 = 'o'. The total is 482289 bytes.
TEST_F(WritableFileTest, GathersSmallWritesAndKeepsTheirOrderAcrossTheBuffer) {
    const std::string path = dir + "/gathered";
    WritableFile file;
    ASSERT_TRUE(file.Open(path));
    std::string expected;
    // Blocks of 4096 and odd sizes, one larger than the buffer, crossing its end several times.
    for (std::size_t size : {4096u, 4096u, 1u, 100000u, 300000u, 4096u, 70000u}) {
        const std::string block(size, static_cast<char>('a' + expected.size() % 26));
        file.Write(block.data(), block.size());
        expected += block;
    }
    file.Close();
    EXPECT_EQ(ReadAll(path), expected);
}

// The three bytes sit only in the buffer, so the file must stay empty: Discard drops them and
// closes.
TEST_F(WritableFileTest, DiscardWritesNothingMore) {
    const std::string path = dir + "/discarded";
    WritableFile file;
    ASSERT_TRUE(file.Open(path));
    file.Write("abc", 3);
    file.Discard();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(ReadAll(path), "");
}

// A never-opened file must raise rather than write silently.
TEST_F(WritableFileTest, WriteOnAClosedFileRaises) {
    WritableFile file;
    EXPECT_THROW(file.Write("a", 1), FileError);
}

}  // namespace
}  // namespace plovermist
