/*
 * Runs the signing tool as its own process through posix_spawn and checks only its exit codes and
 * standard error. The expected codes are 0 for success, 1 for a refused operation or failed
 * verification, and 2 for bad usage with exactly one line of error text. SetUp gives each test a
 * fresh temporary directory with a keys subdirectory and unsets PLOVERMIST_TRUSTED_KEYS, so a
 * value set by a previous test or by the caller's shell does not reach verify.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Passed to posix_spawn so the tool inherits the test's current environment, including variables
// changed with setenv and unsetenv.
extern char** environ;

namespace plovermist {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened yields an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Outcome {
    int exitCode = -1;
    std::string errors;  // what the tool wrote to its standard error
};

class PlovermistSignTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "plovermist-sign-XXXXXX").string();
        // Writing through pattern.data() is allowed for std::string; mkdtemp fills in the X
        // characters with the name it created.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        fs::create_directory(dir + "/keys");
        ::unsetenv("PLOVERMIST_TRUSTED_KEYS");
    }
    void TearDown() override { fs::remove_all(dir); }

    // Standard output goes to /dev/null and standard error to dir/stderr, truncated on each run so
    // errors holds this run's text alone.
    Outcome Run(const std::vector<std::string>& args) {
        std::vector<char*> argv{const_cast<char*>(PLOVERMIST_SIGN_TOOL)};
        for (const auto& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        const std::string errors = dir + "/stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        pid_t pid = -1;
        // posix_spawn does no PATH search, so PLOVERMIST_SIGN_TOOL must be a usable path to the
        // program.
        const int spawned =
            posix_spawn(&pid, PLOVERMIST_SIGN_TOOL, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        Outcome outcome;
        // A tool that cannot be started records a test failure and returns exitCode -1.
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << PLOVERMIST_SIGN_TOOL;
            return outcome;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A tool ended by a signal also reports -1.
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.errors = ReadFile(errors);
        return outcome;
    }

    std::string dir;
};

// Walks the whole key lifecycle in order. keygen writes the secret with mode 0600 and refuses to
// overwrite it. A signed file verifies, but fails under another name or with a key directory that
// does not exist. A second signature is refused.
TEST_F(PlovermistSignTest, KeygenSignVerifyAndTamper) {
    const std::string secret = dir + "/publisher.secret";
    const std::string file = dir + "/patch1.exe";
    std::ofstream(file) << "#!/bin/sh\nexit 0\n";

    ASSERT_EQ(Run({"keygen", secret, dir + "/keys/publisher.pub"}).exitCode, 0);
    struct stat info;
    ASSERT_EQ(::stat(secret.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(Run({"keygen", secret, dir + "/other.pub"}).exitCode, 1) << "overwrote a key";

    ASSERT_EQ(Run({"sign", secret, file}).exitCode, 0);
    EXPECT_EQ(Run({"verify", file, "--keys", dir + "/keys"}).exitCode, 0);
    EXPECT_EQ(Run({"verify", file, "--keys", dir + "/keys", "--name", "patch2.exe"}).exitCode, 1);
    EXPECT_EQ(Run({"verify", file, "--keys", dir + "/missing"}).exitCode, 1);
    EXPECT_EQ(Run({"sign", secret, file}).exitCode, 1) << "signed twice";

    std::string content = ReadFile(file);
    // Flips the lowest bit of the fourth byte, turning 'b' (0x62) into 'c' (0x63), so the content
    // no longer matches its signature.
    content[3] ^= 0x01;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    EXPECT_EQ(Run({"verify", file, "--keys", dir + "/keys"}).exitCode, 1);
}

// A signature made with --name belongs to that name. Verify without --name fails because the
// file's own name is download.tmp, and succeeds with --name patch1.exe. The key directory comes
// from PLOVERMIST_TRUSTED_KEYS, since no --keys is given.
TEST_F(PlovermistSignTest, SignsForAGivenNameAndTakesTheTrustDirectoryFromTheEnvironment) {
    const std::string secret = dir + "/publisher.secret";
    const std::string file = dir + "/download.tmp";
    std::ofstream(file) << "payload";
    ASSERT_EQ(Run({"keygen", secret, dir + "/keys/publisher.pub"}).exitCode, 0);
    ASSERT_EQ(Run({"sign", secret, file, "--name", "patch1.exe"}).exitCode, 0);
    ::setenv("PLOVERMIST_TRUSTED_KEYS", (dir + "/keys").c_str(), 1);
    EXPECT_EQ(Run({"verify", file}).exitCode, 1);
    EXPECT_EQ(Run({"verify", file, "--name", "patch1.exe"}).exitCode, 0);
}

// Misuses include no command, an unknown command, too few operands, an option the sign command
// does not take, an option without its value and an unknown option.
TEST_F(PlovermistSignTest, BadUsageExitsTwoWithOneLine) {
    const std::vector<std::vector<std::string>> misuses = {
        {},
        {"frobnicate"},
        {"keygen", "only-one"},
        {"sign", "secret"},
        {"sign", "secret", "file", "--keys", "dir"},
        {"verify"},
        {"verify", "file", "--name"},
        {"verify", "file", "--unknown", "x"},
    };
    for (const auto& args : misuses) {
        const Outcome outcome = Run(args);
        EXPECT_EQ(outcome.exitCode, 2) << testing::PrintToString(args);
        // Counting newline characters checks that exactly one line of error text was written.
        EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'), 1)
            << outcome.errors;
    }
}

}  // namespace
}  // namespace plovermist
