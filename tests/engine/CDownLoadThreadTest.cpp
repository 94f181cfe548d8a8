/*
 * Runs real transfers through the curl HTTP session against a scripted local server and checks
 * what lands on disk. A transfer writes into the name plus ".DTM" and, once complete, moves it to
 * the final name. If the verifier agrees, the file then goes to the launcher; a failure or a stop
 * leaves any older file as it was and no temporary file. The fixture gives every test its own
 * directory, a verifier with a scripted answer, a launcher that only records, and a new mission
 * per Start. Tests wait for the worker to go inactive before reading status, error code and
 * counters.
 */
#include "engine/CDownLoadThread.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/CDownLoadMission.h"
#include "engine/FixedText.h"
#include "platform/http/MakeCurlHttpSession.h"
#include "support/FakeHttpServer.h"
#include "support/WaitUntil.h"

namespace plovermist {
namespace {

namespace fs = std::filesystem;
using test::FakeHttpServer;

// A body of size bytes all equal to fill, so content checks compare whole strings.
std::string Body(std::size_t size, char fill = 'x') {
    return std::string(size, fill);
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // Read in binary so the bytes compare exactly with what the server sent.
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
    // Writes through a temporary stream that closes, and so flushes, at the end of the statement.
    std::ofstream(path, std::ios::binary) << text;
}

// Records what it was asked to open, and what the file held then, instead of running it.
class RecordingLauncher final : public ILauncher {
public:
    struct Call {
        std::string path;
        std::string argument;
        std::string bytes;   // read through the descriptor it was handed
        bool temporaryLeft;  // whether the ".DTM" file still existed at that moment
    };

    // pread reads from an explicit offset starting at 0, so the whole file is read without moving
    // the descriptor's own position.
    void Open(int fd, const std::string& path, const std::string& argument) override {
        std::string bytes;
        char buffer[4096];
        off_t offset = 0;
        for (ssize_t n; (n = pread(fd, buffer, sizeof buffer, offset)) > 0; offset += n) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        // Open runs on the worker thread while the test may be reading Calls, hence the lock.
        std::lock_guard guard(mutex);
        // The ".DTM" check is made at the moment of opening, which shows whether the move had
        // already happened.
        calls.push_back({path, argument, bytes, fs::exists(path + ".DTM")});
    }

    // Returns a copy, so callers can inspect it without holding the lock.
    std::vector<Call> Calls() {
        std::lock_guard guard(mutex);
        return calls;
    }

private:
    std::mutex mutex;
    std::vector<Call> calls;
};

class ScriptedVerifier final : public ISignatureVerifier {
public:
    explicit ScriptedVerifier(bool answer) : answer(answer) {}
    // Records each name it is asked about and answers with the scripted value.
    bool Verify(int /*fd*/, std::string_view signedName) override {
        std::lock_guard guard(mutex);
        names.emplace_back(signedName);
        return answer;
    }
    std::vector<std::string> Names() {
        std::lock_guard guard(mutex);
        return names;
    }
    // Atomic because a test may set it while a worker reads it.
    std::atomic<bool> answer;

private:
    std::mutex mutex;
    std::vector<std::string> names;
};

class DownLoadTransfer : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's with a unique suffix and creates the directory, so each test
        // writes somewhere of its own.
        char pattern[] = "/tmp/plovermist-transfer-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // A minute is long enough that only the test which shortens it ever reaches the stall
        // limit.
        options.stallTimeout = std::chrono::seconds(60);
    }

    void TearDown() override {
        // The mission goes first, while the directory it writes into still exists.
        mission.reset();
        fs::remove_all(dir);
    }

    TransferPlatform Platform() {
        TransferPlatform platform;
        // options is read each time a session is made, so a test can change it before Start, as
        // the stall test does.
        platform.newHttpSession = [this] { return MakeCurlHttpSession(options); };
        // The verifier and launcher belong to the fixture and outlive every mission.
        platform.verifier = &verifier;
        platform.launcher = &launcher;
        return platform;
    }

    // Starts a mission for `url` that saves `name` into `localDir` (default: the test's dir).
    void Start(const std::string& url, const std::string& name = "patch1.exe",
               std::optional<std::string> localDir = std::nullopt) {
        DownLoadRequest request = DownLoadRequest::Zeroed();
        CopyText(request.displayName, name);
        CopyText(request.fileName, name);
        // Without an explicit directory, the file goes into the test's own directory.
        CopyText(request.localDir, localDir.value_or(dir.string()));
        CopyText(request.url, url);
        // No sink is given; these tests read state from the thread directly.
        mission = std::make_unique<CDownLoadMission>(nullptr, Platform());
        mission->Start(1, 1, request);
    }

    CDownLoadThread& Transfer() { return mission->Thread(); }

    void Fetch(const std::string& url, const std::string& name = "patch1.exe") {
        Start(url, name);
        // Waits up to 30 seconds for the worker to go inactive, and the test stops here if it does
        // not.
        ASSERT_TRUE(
            test::WaitUntil([&] { return !Transfer().IsActive(); }, std::chrono::seconds(30)));
    }

    fs::path dir;
    HttpSessionOptions options;
    FakeHttpServer server;
    ScriptedVerifier verifier{true};
    RecordingLauncher launcher;
    std::unique_ptr<CDownLoadMission> mission;
};

struct AnswerRow {
    const char* what;
    FakeHttpServer::Reply reply;
    MissionStatus status;
    enDownLoadResult errorCode;
};

// Lets gtest print a row by its name rather than as raw bytes.
void PrintTo(const AnswerRow& row, std::ostream* os) {
    *os << row.what;
}

class DownLoadTransferAnswers : public DownLoadTransfer,
                                public testing::WithParamInterface<AnswerRow> {};

// Every answer either arrives whole at its final name, once opened, or leaves nothing at all.
TEST_P(DownLoadTransferAnswers, SavesGoodAnswersAndLeavesNothingOfRefusedOnes) {
    const AnswerRow& row = GetParam();
    server.Answer("/down/patch1.exe", row.reply);
    Fetch(server.Url("/down/patch1.exe"));

    EXPECT_EQ(Transfer().Status(), row.status);
    EXPECT_EQ(Transfer().ErrorCode(), row.errorCode);
    // Whatever the outcome, no temporary file may be left.
    EXPECT_FALSE(fs::exists(dir / "patch1.exe.DTM"));
    if (row.status == StatusFinished) {
        const std::string saved = ReadFile(dir / "patch1.exe");
        // A finished transfer counts exactly the bytes saved, and its announced length equals them
        // too.
        EXPECT_EQ(Transfer().ReceivedBytes(), saved.size());
        EXPECT_EQ(Transfer().ContentLength(), saved.size());
        ASSERT_EQ(launcher.Calls().size(), 1u);
        // The launcher read the same bytes as the final file.
        EXPECT_EQ(launcher.Calls()[0].bytes, saved);
    } else {
        EXPECT_FALSE(fs::exists(dir / "patch1.exe"));
        EXPECT_TRUE(launcher.Calls().empty());
    }
}

std::string Padded(const std::string& prefix) {
    // Forty blanks and "end" push each marker past the 22-byte minimum, so only the marker
    // decides; "<html>" becomes 6 + 40 + 3 = 49 bytes.
    return prefix + Body(40, ' ') + "end";
}

// Among these rows, 21 bytes fail and 22 pass. Only "<html>" and a full "<!DOCTYPE HTML PUBLIC" at
// the very first byte are refused; "<HTML>", the short HTML5 doctype, a doctype cut at "PUBLI" and
// a leading blank all pass. Chunked answers without Content-Length and error statuses are refused.
// A drop after 9000 of 20000 body bytes is a transfer error, while a drop after 100 is a connect
// error.
INSTANTIATE_TEST_SUITE_P(
    Rows, DownLoadTransferAnswers,
    testing::Values(
        AnswerRow{"TwentyOneBytesIsTooShort", FakeHttpServer::Ok(Body(21)), StatusFailed,
                  DownLoadResult_ConnectError},
        AnswerRow{"TwentyTwoBytesIsEnough", FakeHttpServer::Ok(Body(22)), StatusFinished,
                  DownLoadResult_None},
        AnswerRow{"ManyBlocks", FakeHttpServer::Ok(Body(3 * 4096 + 17)), StatusFinished,
                  DownLoadResult_None},
        AnswerRow{"HtmlTagIsRefused", FakeHttpServer::Ok(Padded("<html>")), StatusFailed,
                  DownLoadResult_ConnectError},
        AnswerRow{"HtmlDoctypeIsRefused",
                  FakeHttpServer::Ok(Padded("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD\">")),
                  StatusFailed, DownLoadResult_ConnectError},
        AnswerRow{"UpperCaseTagPasses", FakeHttpServer::Ok(Padded("<HTML>")), StatusFinished,
                  DownLoadResult_None},
        AnswerRow{"ShortHtml5DoctypePasses", FakeHttpServer::Ok(Padded("<!DOCTYPE html>")),
                  StatusFinished, DownLoadResult_None},
        AnswerRow{"DoctypeCutBeforeItsLastLetterPasses",
                  FakeHttpServer::Ok(Padded("<!DOCTYPE HTML PUBLI")), StatusFinished,
                  DownLoadResult_None},
        AnswerRow{"BlankBeforeTagPasses", FakeHttpServer::Ok(Padded(" <html>")), StatusFinished,
                  DownLoadResult_None},
        AnswerRow{
            "NoContentLengthIsRefused",
            {FakeHttpServer::Send(FakeHttpServer::Head(200, {"Transfer-Encoding: chunked"}) +
                                  FakeHttpServer::Chunk(Body(100)) + FakeHttpServer::Chunk(""))},
            StatusFailed,
            DownLoadResult_ConnectError},
        AnswerRow{
            "ErrorStatusIsRefused",
            {FakeHttpServer::Send(FakeHttpServer::Head(404, {"Content-Length: 100"}) + Body(100))},
            StatusFailed,
            DownLoadResult_ConnectError},
        AnswerRow{"DroppedMidBodyIsATransferError",
                  {FakeHttpServer::Send(FakeHttpServer::Head(200, {"Content-Length: 20000"}) +
                                        Body(9000))},
                  StatusFailed,
                  DownLoadResult_TransferError},
        AnswerRow{"ResetMidBodyIsATransferError",
                  {FakeHttpServer::Send(FakeHttpServer::Head(200, {"Content-Length: 20000"}) +
                                        Body(9000)),
                   FakeHttpServer::Reset()},
                  StatusFailed,
                  DownLoadResult_TransferError},
        AnswerRow{"DroppedInFirstBlockIsAConnectError",
                  {FakeHttpServer::Send(FakeHttpServer::Head(200, {"Content-Length: 20000"}) +
                                        Body(100))},
                  StatusFailed,
                  DownLoadResult_ConnectError}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(DownLoadTransfer, RedirectTargetIsWhatArrives) {
    // The redirect is followed, and only the target's body is saved under the requested name.
    server.Answer("/down/patch1.exe", FakeHttpServer::Redirect("/down/real"));
    server.Answer("/down/real", FakeHttpServer::Ok(Body(64, 'r')));
    Fetch(server.Url("/down/patch1.exe"));
    EXPECT_EQ(ReadFile(dir / "patch1.exe"), Body(64, 'r'));
}

TEST_F(DownLoadTransfer, NoServerIsAConnectError) {
    {
        // The server is destroyed before the fetch, so nothing listens on its port.
        FakeHttpServer gone;  // its port is free once it is destroyed
        Fetch("http://127.0.0.1:" + std::to_string(gone.Port()) + "/down/patch1.exe");
    }
    EXPECT_EQ(Transfer().Status(), StatusFailed);
    EXPECT_EQ(Transfer().ErrorCode(), DownLoadResult_ConnectError);
    // No current name is reported when no connection was made.
    EXPECT_EQ(Transfer().GetCurrentName(), "");
}

TEST_F(DownLoadTransfer, ReplacesAnOlderFileAndTruncatesAStaleTemporaryFile) {
    WriteFile(dir / "patch1.exe", "older version");
    // The stale temporary file is ten times longer than the new body, so a leftover tail would
    // show in the saved file.
    WriteFile(dir / "patch1.exe.DTM", Body(50000, 's'));
    server.Answer("/down/patch1.exe", FakeHttpServer::Ok(Body(5000, 'n')));
    Fetch(server.Url("/down/patch1.exe"));

    EXPECT_EQ(Transfer().Status(), StatusFinished);
    EXPECT_EQ(ReadFile(dir / "patch1.exe"), Body(5000, 'n'));
    EXPECT_FALSE(fs::exists(dir / "patch1.exe.DTM"));
}

TEST_F(DownLoadTransfer, FailedTransferKeepsTheOlderFile) {
    WriteFile(dir / "patch1.exe", "older version");
    server.Answer(
        "/down/patch1.exe",
        {FakeHttpServer::Send(FakeHttpServer::Head(200, {"Content-Length: 30000"}) + Body(12000))});
    Fetch(server.Url("/down/patch1.exe"));

    EXPECT_EQ(Transfer().ErrorCode(), DownLoadResult_TransferError);
    EXPECT_EQ(ReadFile(dir / "patch1.exe"), "older version");
    EXPECT_FALSE(fs::exists(dir / "patch1.exe.DTM"));
    // After the failure, ContentLength still reports the 30000 announced in the header.
    EXPECT_EQ(Transfer().ContentLength(), 30000u) << "counters keep their last values";
}

TEST_F(DownLoadTransfer, DirectoryAtTheFinalNameFailsTheMoveAndStaysAsItWas) {
    fs::create_directory(dir / "patch1.exe");
    WriteFile(dir / "patch1.exe" / "inside", "kept");
    server.Answer("/down/patch1.exe", FakeHttpServer::Ok(Body(5000)));
    Fetch(server.Url("/down/patch1.exe"));

    EXPECT_EQ(Transfer().Status(), StatusFailed);
    // The whole body arrived, as received equals length, yet the move onto a directory fails with
    // a file error and nothing is opened.
    EXPECT_EQ(Transfer().ErrorCode(), DownLoadResult_FileError);
    EXPECT_EQ(ReadFile(dir / "patch1.exe" / "inside"), "kept");
    EXPECT_FALSE(fs::exists(dir / "patch1.exe.DTM"));
    EXPECT_EQ(Transfer().ReceivedBytes(), Transfer().ContentLength());
    EXPECT_TRUE(launcher.Calls().empty());
}

TEST_F(DownLoadTransfer, DirectoryAtTheTemporaryNameIsAConnectError) {
    fs::create_directory(dir / "patch1.exe.DTM");
    server.Answer("/down/patch1.exe", FakeHttpServer::Ok(Body(5000)));
    Fetch(server.Url("/down/patch1.exe"));

    // A directory in the temporary file's place is reported as a connect error and is left where
    // it was.
    EXPECT_EQ(Transfer().ErrorCode(), DownLoadResult_ConnectError);
    EXPECT_TRUE(fs::is_directory(dir / "patch1.exe.DTM"));
    EXPECT_FALSE(fs::exists(dir / "patch1.exe"));
}

TEST_F(DownLoadTransfer, CreatesMissingDirectoryLevelsOneByOne) {
    server.Answer("/down/patch1.exe", FakeHttpServer::Ok(Body(100)));
    const fs::path deep = dir / "a" / "b" / "c";
    // The directory has a trailing slash and three missing levels, and all of them are created
    // before the file.
    Start(server.Url("/down/patch1.exe"), "patch1.exe", deep.string() + "/");
    ASSERT_TRUE(test::WaitUntil([&] { return !Transfer().IsActive(); }));
    EXPECT_EQ(Transfer().Status(), StatusFinished);
    EXPECT_EQ(ReadFile(deep / "patch1.exe"), Body(100));
}

TEST_F(DownLoadTransfer, NameWithAMissingSubdirectoryIsAConnectError) {
    server.Answer("/down/sub/patch1.exe", FakeHttpServer::Ok(Body(100)));
    // The missing "sub" level sits in the file name rather than in the directory, and the transfer
    // fails with a connect error.
    Fetch(server.Url("/down/sub/patch1.exe"), "sub/patch1.exe");
    EXPECT_EQ(Transfer().ErrorCode(), DownLoadResult_ConnectError);
}

TEST_F(DownLoadTransfer, FileThatFailsVerificationStaysUnopenedAndStillFinishes) {
    // Set before Start, so the worker meets the refusal once the file is complete.
    verifier.answer = false;
    server.Answer("/down/patch1.exe", FakeHttpServer::Ok(Body(100)));
    Fetch(server.Url("/down/patch1.exe"));

    // A refused verification still finishes and keeps the file; it only prevents the launch.
    EXPECT_EQ(Transfer().Status(), StatusFinished);
    EXPECT_TRUE(fs::exists(dir / "patch1.exe"));
    EXPECT_TRUE(launcher.Calls().empty());
    EXPECT_EQ(verifier.Names(), std::vector<std::string>{"patch1.exe"});
}

TEST_F(DownLoadTransfer, OpensOnceWithSilentAfterTheMove) {
    server.Answer("/down/patch1.exe", FakeHttpServer::Ok(Body(9000)));
    Fetch(server.Url("/down/patch1.exe"));

    const auto calls = launcher.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, (dir / "patch1.exe").string());
    // The launcher gets the final path, not the temporary one, with "/SILENT" as its argument.
    EXPECT_EQ(calls[0].argument, "/SILENT");
    EXPECT_FALSE(calls[0].temporaryLeft);
    EXPECT_EQ(verifier.Names(), std::vector<std::string>{"patch1.exe"});
}

TEST_F(DownLoadTransfer, StopWhileStalledReturnsPromptlyAndLeavesNoTemporaryFile) {
    WriteFile(dir / "patch1.exe", "older version");
    server.Answer(
        "/down/patch1.exe",
        {FakeHttpServer::Send(FakeHttpServer::Head(200, {"Content-Length: 100000"}) + Body(10000)),
         FakeHttpServer::Stall()});
    Start(server.Url("/down/patch1.exe"));
    ASSERT_TRUE(server.WaitForStall());
    // Waits until 8192 of the 10000 sent bytes are counted, so the stop comes while the body has
    // stalled.
    ASSERT_TRUE(test::WaitUntil([&] { return Transfer().ReceivedBytes() == 8192; }));

    const auto before = std::chrono::steady_clock::now();
    // Stop must end the stalled wait rather than sit out the 60-second stall limit.
    EXPECT_TRUE(Transfer().Stop(INFINITE));
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_LT(took, std::chrono::seconds(1)) << "the stall time-out is a minute";

    // A stop keeps the status already reached, Transferring here, and sets no error code.
    EXPECT_EQ(Transfer().Status(), StatusTransferring) << "a stop is not a failure";
    EXPECT_EQ(Transfer().ErrorCode(), DownLoadResult_None);
    EXPECT_FALSE(fs::exists(dir / "patch1.exe.DTM"));
    EXPECT_EQ(ReadFile(dir / "patch1.exe"), "older version");
    EXPECT_TRUE(launcher.Calls().empty());
}

TEST_F(DownLoadTransfer, StopWhileConnectingToASilentServerEndsWithoutAFailure) {
    server.Answer("/down/patch1.exe", {FakeHttpServer::Stall()});
    Start(server.Url("/down/patch1.exe"));
    ASSERT_TRUE(server.WaitForStall());

    EXPECT_TRUE(Transfer().Stop(INFINITE));
    // Stopped before any answer came, the status stays Connecting and nothing is written into the
    // directory.
    EXPECT_EQ(Transfer().Status(), StatusConnecting);
    EXPECT_EQ(Transfer().ErrorCode(), DownLoadResult_None);
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(DownLoadTransfer, StallLongerThanTheLimitIsATransferError) {
    // Shortened so the stall after 10000 bytes exceeds the limit within the test.
    options.stallTimeout = std::chrono::milliseconds(300);
    server.Answer(
        "/down/patch1.exe",
        {FakeHttpServer::Send(FakeHttpServer::Head(200, {"Content-Length: 100000"}) + Body(10000)),
         FakeHttpServer::Stall()});
    Fetch(server.Url("/down/patch1.exe"));
    EXPECT_EQ(Transfer().ErrorCode(), DownLoadResult_TransferError);
    EXPECT_FALSE(fs::exists(dir / "patch1.exe.DTM"));
}

// What the window relies on while it polls without the lock.
TEST_F(DownLoadTransfer, PollerSeesGrowingCountersWithTheNameAndLengthAlreadySet) {
    // Two MiB plus 123 bytes gives the poller many reads while the transfer runs.
    constexpr std::size_t kSize = 2 * 1024 * 1024 + 123;
    server.Answer("/down/patch1.exe", FakeHttpServer::Ok(Body(kSize, 'p')));
    std::atomic<bool> done{false};
    std::atomic<int> violations{0};
    Start(server.Url("/down/patch1.exe"));
    // Reads the counters without any lock while the worker is updating them.
    std::thread poller([&] {
        std::uint32_t last = 0;
        while (!done.load()) {
            const std::uint32_t received = Transfer().ReceivedBytes();
            // The received count must never go down from one read to the next.
            if (received < last) {
                ++violations;
            }
            // Once any byte is counted, the length and the name must already be set.
            if (received > 0 && (Transfer().ContentLength() != kSize ||
                                 Transfer().GetCurrentName() != "patch1.exe")) {
                ++violations;
            }
            last = received;
            std::this_thread::yield();
        }
    });
    ASSERT_TRUE(test::WaitUntil([&] { return !Transfer().IsActive(); }, std::chrono::seconds(30)));
    // The poller runs until the worker is inactive, then is told to stop and joined before the
    // checks.
    done = true;
    poller.join();

    EXPECT_EQ(violations.load(), 0);
    EXPECT_EQ(Transfer().Status(), StatusFinished);
    EXPECT_EQ(fs::file_size(dir / "patch1.exe"), kSize);
}

}  // namespace
}  // namespace plovermist
