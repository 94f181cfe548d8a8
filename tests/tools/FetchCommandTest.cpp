// plovermist-fetch run as a real process against the fake server.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/FakeHttpServer.h"

namespace plovermist {
namespace {

namespace fs = std::filesystem;
using test::FakeHttpServer;

struct Result {
    int exitCode;
    std::string out;
};

// Runs the command with its standard output on a pipe (not a terminal).
Result RunFetch(const std::vector<std::string>& args) {
    // Each argument is wrapped in single quotes so the shell passes it as one word. Standard error
    // is discarded, so out holds only what the command printed on standard output.
    std::string command = PLOVERMIST_FETCH;
    for (const auto& arg : args) {
        command += " '" + arg + "'";
    }
    command += " 2>/dev/null";
    Result result{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        result.out.append(buffer, n);
    }
    const int status = pclose(pipe);
    // A command ended by a signal reports -1, the same value a failed popen leaves.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

class FetchCommand : public testing::Test {
protected:
    // mkdtemp replaces the XXXXXX in place, so pattern names the directory it made.
    void SetUp() override {
        char pattern[] = "/tmp/plovermist-fetch-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
    FakeHttpServer server;
};

// A 5000 byte body finishes and a "too short" body fails. The test expects one line per URL in
// argument order, exit code 1 because one failed, and no file left behind for the failure.
TEST_F(FetchCommand, PrintsOneLinePerMissionAndFailsWhenAnyFailed) {
    server.Answer("/down/a.bin", FakeHttpServer::Ok(std::string(5000, 'a')));
    server.Answer("/down/b.bin", FakeHttpServer::Ok("too short"));
    const Result result = RunFetch(
        {"--dir", dir.string(), "--no-open", server.Url("/down/a.bin"), server.Url("/down/b.bin")});

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out,
              "1 finished 0 5000 5000 a.bin\n"
              "2 failed 3 0 0 b.bin\n");
    EXPECT_EQ(fs::file_size(dir / "a.bin"), 5000u);
    EXPECT_FALSE(fs::exists(dir / "b.bin"));
}

TEST_F(FetchCommand, SucceedsWhenEveryMissionFinished) {
    server.Answer("/down/a.bin", FakeHttpServer::Ok(std::string(100, 'a')));
    server.Answer("/down/c.bin", FakeHttpServer::Ok(std::string(9000, 'c')));
    // The target is two levels that do not exist yet, so the run passes only if the command
    // creates them.
    const Result result = RunFetch({"--dir", (dir / "new" / "level").string(), "--no-open",
                                    server.Url("/down/a.bin"), server.Url("/down/c.bin")});

    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out,
              "1 finished 0 100 100 a.bin\n"
              "2 finished 0 9000 9000 c.bin\n");
}

// The three cases are no arguments at all, an unknown option, and a URL whose path ends in a slash
// so it names no file. Each must exit with 2 before anything is written to standard output.
TEST_F(FetchCommand, UsageErrorsExitWithTwoAndPrintNothing) {
    for (const auto& args :
         std::vector<std::vector<std::string>>{{}, {"--bogus"}, {"http://127.0.0.1/down/"}}) {
        const Result result = RunFetch(args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
    }
}

}  // namespace
}  // namespace plovermist
