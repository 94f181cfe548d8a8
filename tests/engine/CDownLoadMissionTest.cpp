/*
 * Runs single download missions against a session stub that does not wait to be interrupted and
 * reaches no server, so every started transfer ends failed. A recording sink captures each end
 * notice. Each test waits for the worker to go inactive before stopping its thread. The tests pin
 * down what Start copies, how it fills an empty directory, what Stop reports whether or not the
 * mission ran, and that a stopped mission can be started again with new values.
 */
#include "engine/CDownLoadMission.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/FixedText.h"
#include "support/StubHttpSession.h"
#include "support/WaitUntil.h"

namespace plovermist {
namespace {

// Keeps every end notice in arrival order, so tests can check both the result and which mission
// sent it.
class RecordingSink final : public IDownLoadMissionSink {
public:
    void OnMissionEnded(enDownLoadResult result, CDownLoadMission* mission) override {
        calls.push_back({result, mission});
    }
    struct Call {
        enDownLoadResult result;
        CDownLoadMission* mission;
    };
    std::vector<Call> calls;
};

TransferPlatform OfflinePlatform() {
    TransferPlatform platform;
    // false is the stub's blockUntilInterrupted argument, as named in the service tests, so a
    // session does not sit waiting to be interrupted.
    platform.newHttpSession = [] { return std::make_unique<test::StubHttpSession>(false); };
    return platform;
}

DownLoadRequest Request(const char* localDir) {
    // Starts from a zeroed record so every byte, including those behind each text's terminator, is
    // known before the fields are filled.
    DownLoadRequest request = DownLoadRequest::Zeroed();
    CopyText(request.displayName, "patch1.exe");
    CopyText(request.fileName, "patch1.exe");
    CopyText(request.localDir, localDir);
    CopyText(request.url, "http://127.0.0.1:1/down/patch1.exe");
    return request;
}

bool HasEnded(CDownLoadMission& mission) {
    // True once the mission's worker is no longer active, within WaitUntil's default wait.
    return test::WaitUntil([&] { return !mission.Thread().IsActive(); });
}

TEST(DownLoadMission, CopiesTheWholeRecordIncludingBytesBehindTerminators) {
    RecordingSink sink;
    CDownLoadMission mission(&sink, OfflinePlatform());
    DownLoadRequest request = Request("/tmp/somewhere");
    request.flag = 1;
    std::memset(request.displayName + 20, 0x5A, 100);  // stray bytes behind the terminator

    EXPECT_TRUE(mission.Start(7, 1, request));
    EXPECT_EQ(mission.MissionId(), 7);
    EXPECT_EQ(mission.MissionKind(), 1);
    // Comparing the whole struct with memcmp proves Start copies the record byte for byte, not
    // string by string, so the 0x5A bytes behind displayName's terminator arrive too.
    EXPECT_EQ(std::memcmp(&mission.Request(), &request, sizeof request), 0);
    ASSERT_TRUE(HasEnded(mission));
    // Waits without limit for the worker before the mission leaves scope.
    mission.Thread().Stop(INFINITE);
}

TEST(DownLoadMission, EmptyDirectoryBecomesTheCurrentDirectoryAtStart) {
    RecordingSink sink;
    CDownLoadMission mission(&sink, OfflinePlatform());
    const auto before = std::filesystem::current_path();
    const auto dir = std::filesystem::temp_directory_path() /
                     ("plovermist-mission-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Start reads the current directory at that moment, so changing it after construction shows
    // which call takes it.
    std::filesystem::current_path(dir);  // after construction, before Start

    mission.Start(1, 1, Request(""));
    // Restored at once, so a failing expectation below cannot leave the process in the temporary
    // directory.
    std::filesystem::current_path(before);
    EXPECT_EQ(std::string(TextOf(mission.Request().localDir)), dir.string());
    ASSERT_TRUE(HasEnded(mission));
    mission.Thread().Stop(INFINITE);
    std::filesystem::remove_all(dir);
}

TEST(DownLoadMission, StopTellsTheSinkWhetherOrNotTheMissionEverRan) {
    RecordingSink sink;
    CDownLoadMission idle(&sink, OfflinePlatform());
    // A mission that never started still reports DownLoadResult_Stopped with itself as the sender.
    idle.Stop();
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(sink.calls[0].result, DownLoadResult_Stopped);
    EXPECT_EQ(sink.calls[0].mission, &idle);

    CDownLoadMission ended(&sink, OfflinePlatform());
    ended.Start(2, 1, Request("/tmp/x"));
    ASSERT_TRUE(HasEnded(ended));
    // Stopping after the transfer has ended still sends one notice and leaves no thread held.
    ended.Stop();
    ASSERT_EQ(sink.calls.size(), 2u);
    EXPECT_EQ(sink.calls[1].mission, &ended);
    EXPECT_FALSE(ended.Thread().HoldsThread());
}

TEST(DownLoadMission, StartAfterStopOverwritesEverythingAndRunsANewTransfer) {
    RecordingSink sink;
    CDownLoadMission mission(&sink, OfflinePlatform());
    mission.Start(1, 1, Request("/tmp/first"));
    ASSERT_TRUE(HasEnded(mission));
    EXPECT_EQ(mission.Thread().Status(), StatusFailed);
    // With the offline stub, the first run fails with a connect error, so the second Start follows
    // a failed transfer.
    EXPECT_EQ(mission.Thread().ErrorCode(), DownLoadResult_ConnectError);
    mission.Stop();

    DownLoadRequest second = Request("/tmp/second");
    CopyText(second.url, "http://127.0.0.1:1/down/other");
    mission.Start(9, 2, second);
    EXPECT_EQ(mission.MissionId(), 9);
    EXPECT_EQ(mission.MissionKind(), 2);
    EXPECT_STREQ(mission.Request().url, "http://127.0.0.1:1/down/other");
    ASSERT_TRUE(HasEnded(mission));
    EXPECT_EQ(mission.Thread().Status(), StatusFailed);
    mission.Thread().Stop(INFINITE);
}

}  // namespace
}  // namespace plovermist
