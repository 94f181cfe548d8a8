/*
 * Drives DownLoadRequests end to end against a local fake HTTP server. A packed UpdateFileList
 * block goes to OnCopyData, the accepted names become list rows and download missions, and OnTimer
 * ticks and OnBnClickedCancel decide when the window ends. ScriptedWindow stands in for the
 * updater window: it logs each call as a line and answers yes/no questions from a queue. Each test
 * gets a fresh temporary exe directory with a DownLoad folder, a list and a requests object whose
 * service makes curl sessions. UpdateFileList::AcceptedNames is also fed truncated and malformed
 * blocks directly.
 */
#include "window/DownLoadRequests.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/FileSystem.h"
#include "platform/http/MakeCurlHttpSession.h"
#include "support/FakeHttpServer.h"
#include "support/WaitUntil.h"
#include "window/UpdateFileList.h"

namespace plovermist {
namespace {

namespace fs = std::filesystem;
using test::FakeHttpServer;
using Log = std::vector<std::string>;

// Logs every window operation in order; answers questions from a script.
class ScriptedWindow final : public IUpdaterWindow {
public:
    void StartRefreshTimer() override { log.push_back("start timer"); }
    void StopRefreshTimer() override { log.push_back("stop timer"); }
    void Raise() override { log.push_back("raise"); }
    void Centre() override { log.push_back("centre"); }
    // Pops one scripted answer per question; with the queue empty the answer is no.
    bool AskYesNo(const std::string& text, const std::string& caption) override {
        log.push_back("ask " + caption + ": " + text);
        const bool yes = !answers.empty() && answers.front();
        if (!answers.empty()) {
            answers.pop_front();
        }
        return yes;
    }
    void EndDialog() override { log.push_back("end"); }
    // Repaints are counted, not logged, so the log comparisons do not depend on how often the list
    // redraws.
    void RepaintList() override { ++repaints; }
    void Pause(std::chrono::milliseconds duration) override {
        log.push_back("pause " + std::to_string(duration.count()));
    }
    // Checks the real file system, so marker tests create, or block, a real file.
    bool MarkerExists(const std::string& path) override { return FileSystem::Exists(path); }
    void RemoveMarker(const std::string& path) override {
        log.push_back("remove marker");
        FileSystem::RemoveFile(path);
    }
    void ShowError(const std::string& /*text*/) override { log.push_back("error box"); }

    Log log;
    std::deque<bool> answers;
    int repaints = 0;
};

// Packs names into a zeroed UpdateFileList and returns its raw bytes, the form OnCopyData
// receives. Each name is cut to kSlotSize - 1 bytes so its slot keeps a terminator. `count` is
// stored as given, independent of how many names there are. Callers pass no more names than
// fileNames holds.
std::string Bytes(const std::vector<std::string>& slotNames, std::uint8_t count) {
    UpdateFileList list;
    std::memset(&list, 0, sizeof list);
    for (std::size_t i = 0; i < slotNames.size(); ++i) {
        std::strncpy(list.fileNames[i], slotNames[i].c_str(), UpdateFileList::kSlotSize - 1);
    }
    list.fileCount = count;
    return std::string(reinterpret_cast<const char*>(&list), sizeof list);
}

const std::string kQuestion =
    std::string("ask ") + DownLoadRequests::kQuestionCaption + ": " + DownLoadRequests::kQuestion;

class DownLoadRequestsTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so `pattern` then holds the created directory's path.
        char pattern[] = "/tmp/plovermist-requests-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        exeDir = std::string(pattern) + "/";
        fs::create_directories(exeDir + "DownLoad");
        list.Create(nullptr);
        list.InitColumns();
        // Points the requests at the fake server's port on the loopback address.
        requests = std::make_unique<DownLoadRequests>(window, list, exeDir,
                                                      "127.0.0.1:" + std::to_string(server.Port()));
        TransferPlatform platform;
        platform.newHttpSession = [] { return MakeCurlHttpSession(); };
        requests->SetService(std::make_unique<CDownLoadService>(platform));
    }

    void TearDown() override {
        // The requests object is destroyed before the directory it downloads into is removed.
        requests.reset();
        fs::remove_all(exeDir);
    }

    void Send(const std::vector<std::string>& slotNames, std::uint8_t count) {
        const std::string bytes = Bytes(slotNames, count);
        // Every block sent here is expected to make OnCopyData return 0.
        EXPECT_EQ(requests->OnCopyData(bytes.data(), bytes.size()), 0);
    }

    // Polls until no mission's thread is active. If that never happens, the ASSERT fails the test.
    void WaitForTransfers() {
        CDownLoadService* service = requests->Service();
        ASSERT_TRUE(test::WaitUntil([&] {
            for (std::int32_t i = 0; i < service->GetMissionCount(); ++i) {
                if (service->GetMissionAt(i)->Thread().IsActive()) {
                    return false;
                }
            }
            return true;
        }));
    }

    // The first cell of every row, top to bottom.
    std::vector<std::string> RowNames() {
        std::vector<std::string> names;
        for (int i = 0; i < list.RowCount(); ++i) {
            names.push_back(list.CellText(i, 0));
        }
        return names;
    }

    // Simulates one firing of the refresh timer, the id the requests object reacts to.
    void Tick() { requests->OnTimer(IUpdaterWindow::kRefreshTimerId); }

    std::string exeDir;
    FakeHttpServer server;
    ScriptedWindow window;
    CDownLoadListView list;
    std::unique_ptr<DownLoadRequests> requests;
};

struct SlotsRow {
    const char* what;
    std::vector<std::string> slotNames;
    std::uint8_t count;
    std::vector<std::string> rows;
};

void PrintTo(const SlotsRow& row, std::ostream* os) {
    *os << row.what;
}

class DownLoadRequestsSlots : public DownLoadRequestsTest,
                              public testing::WithParamInterface<SlotsRow> {};

TEST_P(DownLoadRequestsSlots, QueuesAcceptedNamesInSlotOrderWithOneRowEach) {
    Send(GetParam().slotNames, GetParam().count);
    EXPECT_EQ(RowNames(), GetParam().rows);
    EXPECT_EQ(requests->Service()->GetMissionCount(),
              static_cast<std::int32_t>(GetParam().rows.size()));
    // Every accepted list, even one with no rows, starts the timer, raises the window and centres
    // it, in that order.
    EXPECT_EQ(window.log, (Log{"start timer", "raise", "centre"}));
    EXPECT_TRUE(requests->ListReceived());
}

// Only the first `count` slots are read, capped at ten. Empty slots, repeated names and names with
// a slash or backslash, or equal to ".", ".." or "/", are skipped, while "..." is kept.
INSTANTIATE_TEST_SUITE_P(
    Rows, DownLoadRequestsSlots,
    testing::Values(SlotsRow{"CountZero", {"a.exe"}, 0, {}},
                    SlotsRow{"OnlyTheCountedSlots", {"a", "b", "", "", "", "f"}, 3, {"a", "b"}},
                    SlotsRow{"EmptySlotSkippedLaterStillRead", {"", "b", "", "d"}, 4, {"b", "d"}},
                    SlotsRow{"SameNameTwiceGetsOneRow", {"a", "a", "b"}, 3, {"a", "b"}},
                    SlotsRow{"NamesWithDirectoriesSkipped",
                             {"x/a", "x\\b", ".", "..", "/", "ok", "..."},
                             7,
                             {"ok", "..."}},
                    SlotsRow{"CountAboveTenReadsTen",
                             {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"},
                             200,
                             {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}}),
    [](const auto& info) { return std::string(info.param.what); });

struct BlockRow {
    const char* what;
    std::string bytes;
    std::vector<std::string> names;
};

class MalformedFileList : public testing::TestWithParam<BlockRow> {};

TEST_P(MalformedFileList, ReadsNothingOutsideTheBlockOrBeyondASlot) {
    // A copy of exactly the block's size, so the sanitizers see any read past it.
    const std::string& bytes = GetParam().bytes;
    // The extra byte gives even an empty block a valid pointer. AcceptedNames is told only
    // bytes.size().
    const auto block = std::make_unique<char[]>(bytes.size() + 1);
    std::memcpy(block.get(), bytes.data(), bytes.size());
    EXPECT_EQ(UpdateFileList::AcceptedNames(block.get(), bytes.size()), GetParam().names);
}

std::string Cut(std::string bytes, std::size_t size) {
    return bytes.substr(0, size);
}

// Fills slot 0 with kSlotSize 'a' bytes, overwriting its terminator, while slot 1 keeps "b". Only
// "b" is expected back.
std::string Unterminated() {
    std::string bytes = Bytes({"", "b"}, 2);
    std::memset(bytes.data(), 'a', UpdateFileList::kSlotSize);
    return bytes;
}

// Blocks cut before the count byte or inside a slot yield no names. Bytes after the count are
// ignored.
INSTANTIATE_TEST_SUITE_P(
    Rows, MalformedFileList,
    testing::Values(BlockRow{"Empty", "", {}},
                    BlockRow{"NoCountByte", Cut(Bytes({"a", "b"}, 2), 1280), {}},
                    BlockRow{"HalfASlot", Cut(Bytes({"a"}, 1), 64), {}},
                    BlockRow{"SlotWithoutTerminator", Unterminated(), {"b"}},
                    BlockRow{"BytesBehindTheCountIgnored", Bytes({"a"}, 1) + "zzzz", {"a"}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(DownLoadRequestsTest, SecondListAddsRowsForNewNamesOnlyAndRaisesAgain) {
    Send({"a", "b"}, 2);
    Send({"b", "c"}, 2);
    // "b" is already listed, so only "c" gets a new row. The second list still starts the timer,
    // raises and centres again.
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(window.log,
              (Log{"start timer", "raise", "centre", "start timer", "raise", "centre"}));
}

TEST_F(DownLoadRequestsTest, NameIsPercentEncodedInTheUrlAndSavedAsItIs) {
    const std::string name = "a b#c?%.exe";
    // The server answers only the encoded path, so space, '#', '?' and '%' must be percent-encoded
    // in the request, while the file keeps the raw name.
    server.Answer("/down/a%20b%23c%3F%25.exe", FakeHttpServer::Ok(std::string(100, 'x')));
    Send({name}, 1);
    WaitForTransfers();
    EXPECT_EQ(server.RequestedPaths(), std::vector<std::string>{"/down/a%20b%23c%3F%25.exe"});
    EXPECT_TRUE(fs::exists(exeDir + "DownLoad/" + name));
}

struct CompletionRow {
    const char* what;
    bool marker;
    Log log;
};

class DownLoadRequestsCompletion : public DownLoadRequestsTest,
                                   public testing::WithParamInterface<CompletionRow> {};

TEST_P(DownLoadRequestsCompletion, RemovesThePresentMarkerPausesAndEnds) {
    if (GetParam().marker) {
        // The marker is DownLoad/UpDate.dll. The WithMarker row expects the tick to remove it
        // before pausing.
        std::ofstream(exeDir + "DownLoad/UpDate.dll") << "marker";
    }
    // A file below one KB shows 0 of 0 KB and still counts as finished: the bytes decide.
    server.Answer("/down/small.bin", FakeHttpServer::Ok(std::string(1023, 's')));
    Send({"small.bin"}, 1);
    WaitForTransfers();
    // Clearing the log after the transfers leaves only what the tick itself does.
    window.log.clear();

    Tick();
    EXPECT_EQ(window.log, GetParam().log);
    // Both rows end with no marker file: it is either removed or was never created.
    EXPECT_FALSE(fs::exists(exeDir + "DownLoad/UpDate.dll"));
    EXPECT_EQ(list.CellText(0, 1), "0");
    EXPECT_EQ(list.CellText(0, 2), "正在连接");
    EXPECT_GE(window.repaints, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DownLoadRequestsCompletion,
    testing::Values(
        CompletionRow{"WithMarker", true, {"stop timer", "remove marker", "pause 1000", "end"}},
        CompletionRow{"WithoutMarker", false, {"stop timer", "pause 1000", "end"}}),
    [](const auto& info) { return std::string(info.param.what); });

// Zero accepted names leave nothing to wait for, so the first tick stops the timer, pauses 1000 ms
// and ends.
TEST_F(DownLoadRequestsTest, EmptyListCompletesOnTheFirstTick) {
    Send({}, 0);
    window.log.clear();
    Tick();
    EXPECT_EQ(window.log, (Log{"stop timer", "pause 1000", "end"}));
}

// With no list received yet, a tick stops the timer and does nothing more.
TEST_F(DownLoadRequestsTest, TickBeforeAnyListOnlyStopsTheTimer) {
    Tick();
    EXPECT_EQ(window.log, (Log{"stop timer"}));
}

TEST_F(DownLoadRequestsTest, MarkerThatCannotBeRemovedShowsAnErrorAndKeepsTheWindowOpen) {
    // A non-empty directory named like the marker makes the removal fail. The tick then shows the
    // error box instead of pausing and ending.
    fs::create_directories(exeDir + "DownLoad/UpDate.dll/inside");
    Send({}, 0);
    window.log.clear();
    Tick();
    EXPECT_EQ(window.log, (Log{"stop timer", "remove marker", "error box"}));
}

TEST_F(DownLoadRequestsTest, OtherTimerIdsChangeNothing) {
    Send({}, 0);
    window.log.clear();
    requests->OnTimer(IUpdaterWindow::kRefreshTimerId + 1);
    EXPECT_TRUE(window.log.empty());
}

TEST_F(DownLoadRequestsTest, FailedMissionKeepsTheTimerRunningAndCancelAsks) {
    // This answer leaves the mission unfinished, so the ticks that follow never stop the timer.
    server.Answer("/down/gone.bin", FakeHttpServer::Ok("short"));
    Send({"gone.bin"}, 1);
    WaitForTransfers();
    window.log.clear();
    Tick();
    Tick();
    EXPECT_TRUE(window.log.empty()) << "the timer is never stopped";
    EXPECT_EQ(list.CellText(0, 2), "正在连接");

    // One scripted yes: Cancel asks the question, gets yes and ends the dialog.
    window.answers = {true};
    requests->OnBnClickedCancel();
    EXPECT_EQ(window.log, (Log{kQuestion, "end"}));
}

TEST_F(DownLoadRequestsTest, CancelBeforeAnyListEndsWithoutAQuestion) {
    requests->OnBnClickedCancel();
    EXPECT_EQ(window.log, (Log{"end"}));
}

TEST_F(DownLoadRequestsTest, CancelAfterEverythingArrivedStillAsksAndNoChangesNothing) {
    server.Answer("/down/a.bin", FakeHttpServer::Ok(std::string(5000, 'a')));
    Send({"a.bin"}, 1);
    WaitForTransfers();
    window.log.clear();

    // A no answer logs only the question and leaves the mission in place.
    window.answers = {false};
    requests->OnBnClickedCancel();
    EXPECT_EQ(window.log, (Log{kQuestion}));
    EXPECT_EQ(requests->Service()->GetMissionCount(), 1);

    Tick();  // the refresh goes on as before, and completes
    EXPECT_EQ(list.CellText(0, 2), "下载完成");
    EXPECT_EQ(list.CellText(0, 3), "150");
    EXPECT_EQ(window.log.back(), "end");
}

TEST_F(DownLoadRequestsTest, CancelAfterTheServiceIsGoneEndsWithoutAQuestion) {
    // The stalled answer holds the transfer open until DestroyService.
    server.Answer("/down/a.bin", {FakeHttpServer::Stall()});
    Send({"a.bin"}, 1);
    ASSERT_TRUE(server.WaitForStall());
    requests->DestroyService();  // stops the stalled transfer
    window.log.clear();
    requests->OnBnClickedCancel();
    // With the service gone, Cancel ends at once without asking.
    EXPECT_EQ(window.log, (Log{"end"}));
    // No partial .DTM file is left for the stopped transfer.
    EXPECT_FALSE(fs::exists(exeDir + "DownLoad/a.bin.DTM"));
}

}  // namespace
}  // namespace plovermist
