// The updater window under faults, driven the way the game client drives it: file lists and the
// close message arrive over the real message socket while the window's event loop runs, the
// files come from the in-process fake server, and the download directory is a real one. In every
// case the window keeps answering, the transfer's temporary file is gone once it has ended, an
// older file of the same name is still there, and nothing that failed verification is opened.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDialog>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/MakeCurlHttpSession.h"
#include "platform/ipc/Message.h"
#include "platform/ipc/MessageClient.h"
#include "platform/launch/ILauncher.h"
#include "platform/signature/Ed25519Verifier.h"
#include "support/FakeHttpServer.h"
#include "window/CPlovermistDlg.h"
#include "window/MessageEndpoint.h"
#include "window/UpdateFileList.h"

namespace plovermist {
namespace {

namespace fs = std::filesystem;
using test::FakeHttpServer;
using namespace std::chrono_literals;

std::string Body(std::size_t size, char fill = 'x') {
    return std::string(size, fill);
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::vector<std::uint8_t> FileList(const std::vector<std::string>& names) {
    UpdateFileList list;
    std::memset(&list, 0, sizeof list);
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::strncpy(list.fileNames[i], names[i].c_str(), UpdateFileList::kSlotSize - 1);
    }
    list.fileCount = static_cast<std::uint8_t>(names.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&list);
    return {bytes, bytes + sizeof list};
}

// Records every file the transfers would open; opens none.
class RecordingLauncher : public ILauncher {
public:
    void Open(int, const std::string& path, const std::string&) override {
        std::lock_guard guard(mutex);
        opened.push_back(path);
    }
    std::vector<std::string> Opened() {
        std::lock_guard guard(mutex);
        return opened;
    }

private:
    std::mutex mutex;
    std::vector<std::string> opened;
};

class WindowFaults : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/plovermist-faults-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "exe");
        fs::create_directories(root / "trust");  // trusts no one: nothing may be opened
        fs::create_directories(root / "run");
        fs::permissions(root / "run", fs::perms::owner_all);
        verifier = std::make_unique<Ed25519Verifier>((root / "trust").string());
        HttpSessionOptions options;
        // Short enough that a stalled body fails within the test; the product waits 60 s.
        options.stallTimeout = 500ms;
        options.connectTimeout = 5s;
        platform.newHttpSession = [options] { return MakeCurlHttpSession(options); };
        platform.verifier = verifier.get();
        platform.launcher = &launcher;
    }

    void TearDown() override {
        endpoint.reset();
        dialog.reset();
        fs::remove_all(root);
    }

    fs::path DownLoadDir() const { return root / "exe" / DownLoadRequests::kSubDirectory; }

    void Open() {
        CPlovermistDlg::Overrides overrides;
        overrides.exeDir = (root / "exe").string() + "/";
        overrides.downLoadHost = "127.0.0.1:" + std::to_string(server.Port());
        dialog = std::make_unique<CPlovermistDlg>(platform, overrides);
        QObject::connect(dialog.get(), &QDialog::finished, [this](int) { ++endings; });
        dialog->show();
        endpoint = std::make_unique<MessageEndpoint>(root / "run", *dialog);
    }

    // Runs the window's event loop until the condition holds; false after the limit.
    static bool PumpUntil(const std::function<bool()>& condition,
                          std::chrono::milliseconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    // Sends one message as the game client does, from another thread, while the window's loop
    // runs; the window's answer, or nothing when none came within the limit.
    std::optional<std::int32_t> Send(std::uint32_t message, std::uint32_t wParam = 0,
                                     const std::vector<std::uint8_t>& data = {}) {
        auto answer = std::async(std::launch::async, [&] {
            MessageClient client(root / "run");
            return client.Send(message, wParam, 0, data, 20s);
        });
        if (!PumpUntil([&] { return answer.wait_for(0s) == std::future_status::ready; })) {
            ADD_FAILURE() << "the window did not answer";
        }
        return answer.get();
    }

    std::vector<std::string> LeftTemporaryFiles() const {
        std::vector<std::string> left;
        if (fs::is_directory(DownLoadDir())) {
            for (const auto& entry : fs::directory_iterator(DownLoadDir())) {
                if (entry.path().extension() == ".DTM") {
                    left.push_back(entry.path().filename().string());
                }
            }
        }
        return left;
    }

    CDownLoadThread& OnlyTransfer() { return dialog->Service()->GetMissionAt(0)->Thread(); }

    // The only transfer failed and its thread has ended, so its clean-up is done.
    bool TransferEndedFailed() {
        return OnlyTransfer().Status() == StatusFailed && !OnlyTransfer().IsActive();
    }

    // How many missions are in which state, for a failure message.
    std::string MissionStates() {
        std::map<int, int> counts;
        const std::int32_t count = dialog->Service() ? dialog->Service()->GetMissionCount() : 0;
        for (std::int32_t i = 0; i < count; ++i) {
            CDownLoadThread& transfer = dialog->Service()->GetMissionAt(i)->Thread();
            ++counts[transfer.Status() * 100 + transfer.ErrorCode()];
        }
        std::string text;
        for (const auto& [state, howMany] : counts) {
            text += "status " + std::to_string(state / 100) + " error " +
                    std::to_string(state % 100) + ": " + std::to_string(howMany) + "; ";
        }
        return text;
    }

    fs::path root;
    FakeHttpServer server;
    RecordingLauncher launcher;
    std::unique_ptr<Ed25519Verifier> verifier;
    TransferPlatform platform;
    std::unique_ptr<CPlovermistDlg> dialog;
    std::unique_ptr<MessageEndpoint> endpoint;
    int endings = 0;
};

// One broken answer from the server, and what shows that the transfer is in it when the window
// is closed.
struct NetworkRow {
    const char* name;
    std::function<void(FakeHttpServer&)> script;
    // True once the fault is under way (the request may still be waiting for its answer).
    std::function<bool(FakeHttpServer&, CDownLoadThread&)> underWay;
};

void PrintTo(const NetworkRow& row, std::ostream* out) {
    *out << row.name;
}

bool Requested(FakeHttpServer& server, CDownLoadThread&) {
    return !server.RequestedPaths().empty();
}

bool Stalled(FakeHttpServer& server, CDownLoadThread&) {
    return server.WaitForStall(0ms);
}

bool Receiving(FakeHttpServer&, CDownLoadThread& transfer) {
    return transfer.ReceivedBytes() > 0;
}

const NetworkRow kNetworkRows[] = {
    {"StallsMidBody",
     [](FakeHttpServer& s) {
         s.Answer("/down/a.exe",
                  {FakeHttpServer::Send(FakeHttpServer::Head(200, {"Content-Length: 100000"}) +
                                        Body(10000)),
                   FakeHttpServer::Stall()});
     },
     Stalled},
    {"ResetsMidBody",
     [](FakeHttpServer& s) {
         s.Answer("/down/a.exe",
                  {FakeHttpServer::Send(FakeHttpServer::Head(200, {"Content-Length: 100000"}) +
                                        Body(10000)),
                   FakeHttpServer::Reset()});
     },
     Requested},
    {"ClosesBeforeTheContentLength",
     [](FakeHttpServer& s) {
         s.Answer("/down/a.exe",
                  {FakeHttpServer::Send(FakeHttpServer::Head(200, {"Content-Length: 100000"}) +
                                        Body(10000))});
     },
     Requested},
    {"SendsAnEndlessBody",
     [](FakeHttpServer& s) {
         s.Answer("/down/a.exe",
                  {FakeHttpServer::Send(FakeHttpServer::Head(200, {"Content-Length: 4000000000"})),
                   FakeHttpServer::Endless(Body(65536))});
     },
     Receiving},
    {"RedirectsInALoop",
     [](FakeHttpServer& s) { s.Answer("/down/a.exe", FakeHttpServer::Redirect("/down/a.exe")); },
     Requested},
    {"AcceptsAndNeverAnswers",
     [](FakeHttpServer& s) { s.Answer("/down/a.exe", {FakeHttpServer::Stall()}); }, Stalled},
};

class WindowNetworkFaults : public WindowFaults, public testing::WithParamInterface<NetworkRow> {};

TEST_P(WindowNetworkFaults, CloseDuringTheFaultEndsPromptlyKeepingTheOlderFileAndNoTemporary) {
    GetParam().script(server);
    fs::create_directories(DownLoadDir());
    WriteFile(DownLoadDir() / "a.exe", "older");
    Open();

    EXPECT_EQ(Send(kWmCopyData, 0, FileList({"a.exe"})), 0);
    ASSERT_TRUE(PumpUntil([&] { return GetParam().underWay(server, OnlyTransfer()); }));
    // Still answering while the transfer is stuck or failing.
    EXPECT_EQ(Send(0x0400), 0);
    EXPECT_EQ(Send(kWmClose), 0);

    EXPECT_EQ(endings, 1);
    EXPECT_EQ(dialog->Service(), nullptr);
    EXPECT_EQ(ReadFile(DownLoadDir() / "a.exe"), "older");
    EXPECT_EQ(LeftTemporaryFiles(), std::vector<std::string>{});
    EXPECT_EQ(launcher.Opened(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Server, WindowNetworkFaults, testing::ValuesIn(kNetworkRows),
                         [](const testing::TestParamInfo<NetworkRow>& info) {
                             return std::string(info.param.name);
                         });

// Every fault but the endless body, which ends only by a close.
std::vector<NetworkRow> FaultsThatEndByThemselves() {
    std::vector<NetworkRow> rows;
    for (const NetworkRow& row : kNetworkRows) {
        if (std::string(row.name) != "SendsAnEndlessBody") {
            rows.push_back(row);
        }
    }
    return rows;
}

class WindowNetworkFailures : public WindowNetworkFaults {};

TEST_P(WindowNetworkFailures, WithoutACloseTheTransferFailsAndTheWindowStaysAndAnswers) {
    GetParam().script(server);
    fs::create_directories(DownLoadDir());
    WriteFile(DownLoadDir() / "a.exe", "older");
    Open();

    EXPECT_EQ(Send(kWmCopyData, 0, FileList({"a.exe"})), 0);
    // A stall fails after the shortened stall time-out; the rest fail by themselves.
    ASSERT_TRUE(PumpUntil([&] { return TransferEndedFailed(); }));
    EXPECT_EQ(Send(0x0400), 0);

    EXPECT_EQ(endings, 0);
    EXPECT_TRUE(dialog->RefreshTimerActive());
    EXPECT_EQ(ReadFile(DownLoadDir() / "a.exe"), "older");
    EXPECT_EQ(LeftTemporaryFiles(), std::vector<std::string>{});
    EXPECT_EQ(launcher.Opened(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Server, WindowNetworkFailures,
                         testing::ValuesIn(FaultsThatEndByThemselves()),
                         [](const testing::TestParamInfo<NetworkRow>& info) {
                             return std::string(info.param.name);
                         });

// Lifts a file-size limit and the signal it raises when the test ends.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // Without this a write over the limit kills the process instead of failing with EFBIG,
        // which is how a full disk shows itself to the updater.
        previous = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, previous);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved{};
    sighandler_t previous = SIG_DFL;
};

TEST_F(WindowFaults, FullDiskFailsTheTransferKeepingTheOlderFileAndNoTemporary) {
    server.Answer("/down/a.exe", FakeHttpServer::Ok(Body(2 * 1024 * 1024)));
    fs::create_directories(DownLoadDir());
    WriteFile(DownLoadDir() / "a.exe", "older");
    Open();
    const FileSizeLimit limit(256 * 1024);

    EXPECT_EQ(Send(kWmCopyData, 0, FileList({"a.exe"})), 0);
    ASSERT_TRUE(PumpUntil([&] { return TransferEndedFailed(); }));
    EXPECT_EQ(OnlyTransfer().ErrorCode(), DownLoadResult_TransferError);
    EXPECT_EQ(Send(0x0400), 0);

    EXPECT_EQ(ReadFile(DownLoadDir() / "a.exe"), "older");
    EXPECT_EQ(LeftTemporaryFiles(), std::vector<std::string>{});
    EXPECT_EQ(launcher.Opened(), std::vector<std::string>{});
}

TEST_F(WindowFaults, DownloadDirectoryThatIsAFileFailsTheTransferAndLeavesItAsItWas) {
    server.Answer("/down/a.exe", FakeHttpServer::Ok(Body(100)));
    WriteFile(DownLoadDir(), "not a directory");
    Open();

    EXPECT_EQ(Send(kWmCopyData, 0, FileList({"a.exe"})), 0);
    ASSERT_TRUE(PumpUntil([&] { return TransferEndedFailed(); }));
    EXPECT_EQ(OnlyTransfer().ErrorCode(), DownLoadResult_ConnectError);
    EXPECT_EQ(Send(0x0400), 0);
    EXPECT_EQ(ReadFile(DownLoadDir()), "not a directory");
    EXPECT_EQ(launcher.Opened(), std::vector<std::string>{});
}

TEST_F(WindowFaults, DownloadDirectoryWithoutWritePermissionFailsTheTransfer) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes whatever the mode says";
    }
    server.Answer("/down/a.exe", FakeHttpServer::Ok(Body(100)));
    fs::create_directories(DownLoadDir());
    WriteFile(DownLoadDir() / "a.exe", "older");
    fs::permissions(DownLoadDir(), fs::perms::owner_read | fs::perms::owner_exec);
    Open();

    EXPECT_EQ(Send(kWmCopyData, 0, FileList({"a.exe"})), 0);
    ASSERT_TRUE(PumpUntil([&] { return TransferEndedFailed(); }));
    EXPECT_EQ(OnlyTransfer().ErrorCode(), DownLoadResult_ConnectError);
    fs::permissions(DownLoadDir(), fs::perms::owner_all);
    EXPECT_EQ(ReadFile(DownLoadDir() / "a.exe"), "older");
    EXPECT_EQ(LeftTemporaryFiles(), std::vector<std::string>{});
}

TEST_F(WindowFaults, AHundredListsOfTenNamesAllArriveWhileTheWindowKeepsAnswering) {
#if defined(__SANITIZE_THREAD__)
    // Every refresh tick looks each mission's row up by name, row by row: a million look-ups a
    // tick for a thousand missions, which under the thread sanitizer outlasts any time limit.
    // The normal and address-sanitizer runs keep the case.
    GTEST_SKIP() << "too slow under the thread sanitizer";
#endif
    constexpr int kLists = 100;
    constexpr int kNames = 10;
    for (int i = 0; i < kLists * kNames; ++i) {
        // Held back until every list is in: a window that has everything it was asked for
        // ends by itself, so a slow sender would otherwise see it end between two lists.
        server.Answer("/down/f" + std::to_string(i) + ".bin",
                      {FakeHttpServer::Send(FakeHttpServer::Head(200, {"Content-Length: 64"})),
                       FakeHttpServer::Stall(),
                       FakeHttpServer::Send(Body(64, static_cast<char>('a' + i % 26)))});
    }
    // The product's own time-outs: a thousand transfers at once queue up at the fake server's
    // backlog and its one accepting thread, which the shortened stall time-out would count as
    // faults.
    platform.newHttpSession = [] { return MakeCurlHttpSession(); };
    Open();

    for (int list = 0; list < kLists; ++list) {
        std::vector<std::string> names;
        for (int n = 0; n < kNames; ++n) {
            names.push_back("f" + std::to_string(list * kNames + n) + ".bin");
        }
        ASSERT_EQ(Send(kWmCopyData, 0, FileList(names)), 0) << "list " << list;
    }
    EXPECT_EQ(dialog->Service()->GetMissionCount(), kLists * kNames);
    EXPECT_EQ(Send(0x0400), 0);
    server.ReleaseStalls();

    // Everything arrived: the window ends by itself.
    // A guard against a hang only: under the thread sanitizer on two busy cores the thousand
    // transfers and their list rows take minutes.
    ASSERT_TRUE(PumpUntil([&] { return endings == 1; }, 600s)) << MissionStates();
    for (int i = 0; i < kLists * kNames; ++i) {
        EXPECT_EQ(ReadFile(DownLoadDir() / ("f" + std::to_string(i) + ".bin")),
                  Body(64, static_cast<char>('a' + i % 26)));
    }
    EXPECT_EQ(LeftTemporaryFiles(), std::vector<std::string>{});
    // Signed by no trusted publisher: none was opened.
    EXPECT_EQ(launcher.Opened(), std::vector<std::string>{});
}

}  // namespace
}  // namespace plovermist
