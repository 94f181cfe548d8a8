// The real updater program on a private X server: dragged, asked to stop, closed, as a user and
// a game client would, with a download held up by the test's own HTTP server.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/FakeHttpServer.h"
#include "support/XvfbDisplay.h"

namespace plovermist {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ChildProcess;
using test::FakeHttpServer;
using test::XvfbDisplay;

constexpr const char* kWindowTitle = "自动更新程序";
constexpr const char* kQuestionTitle = "关闭提示";
constexpr std::size_t kFileSize = 20000;
constexpr std::size_t kSentBeforeStall = 8192;  // two whole blocks: the temporary file exists

// Checks `condition` again and again until it holds; for states of other processes that no
// event announces (X windows, files). False when it did not hold within `limit`.
bool PollUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

struct Position {
    int x = 0;
    int y = 0;
};

// A fresh directory tree for one run, removed with everything in it.
class RunDirectory {
public:
    RunDirectory() {
        std::string pattern = "/tmp/plovermist-e2e-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        root = pattern;
    }
    ~RunDirectory() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    RunDirectory(const RunDirectory&) = delete;
    RunDirectory& operator=(const RunDirectory&) = delete;

    const fs::path& Root() const { return root; }

private:
    fs::path root;
};

class UpdaterWindowTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::mkdir(Runtime().c_str(), 0700), 0);
        fs::create_directories(Home());
        fs::create_directories(App());
        // The program downloads beside itself: a copy of its own makes the folder this run's.
        fs::copy_file(PLOVERMIST_PROGRAM, App() / "plovermist");
        http.Answer("/down/a.exe",
                    {FakeHttpServer::Send(FakeHttpServer::Head(200, {"Content-Length: " +
                                                                     std::to_string(kFileSize)}) +
                                          std::string(kSentBeforeStall, 'x')),
                     FakeHttpServer::Stall(),
                     FakeHttpServer::Send(std::string(kFileSize - kSentBeforeStall, 'x'))});
    }

    fs::path Runtime() const { return run.Root() / "run"; }
    fs::path Home() const { return run.Root() / "home"; }
    fs::path App() const { return run.Root() / "app"; }
    fs::path DownLoad() const { return App() / "DownLoad"; }

    std::vector<std::string> Environment() const {
        return {"DISPLAY=" + display.Name(), "XDG_RUNTIME_DIR=" + Runtime().string(),
                "HOME=" + Home().string(),
                "PLOVERMIST_DOWNLOAD_HOST=127.0.0.1:" + std::to_string(http.Port()),
                "QT_QPA_PLATFORM=xcb"};
    }

    // Starts openbox and waits until it manages the screen. Now and then openbox comes up without
    // ever claiming the screen; a fresh one then does, so it gets three tries.
    void StartWindowManager() {
        const fs::path log = run.Root() / "openbox.log";
        for (int attempt = 0; attempt < 3; ++attempt) {
            windowManager.reset();
            windowManager = std::make_unique<ChildProcess>(
                std::vector<std::string>{"openbox", "--sm-disable"}, Environment(), log.string());
            const bool managing = PollUntil(
                [this] {
                    const auto root = ChildProcess::Run(
                        {"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, Environment());
                    return root.out.find("window id") != std::string::npos;
                },
                20s);
            if (managing) {
                return;
            }
        }
        std::ifstream said(log);
        FAIL() << "openbox did not come up; it said:\n" << said.rdbuf();
    }

    // Starts the updater and waits for its window.
    void StartUpdater() {
        updater = std::make_unique<ChildProcess>(
            std::vector<std::string>{(App() / "plovermist").string()}, Environment(), ErrorLog());
        ASSERT_TRUE(PollUntil([this] {
            window = FindWindow(kWindowTitle);
            return !window.empty() || !updater->Running();
        }));
        ASSERT_FALSE(window.empty()) << "the updater window did not appear; it "
                                     << (updater->Running() ? "runs" : "ended") << ", saying:\n"
                                     << Errors();
    }

    // Where the updater's standard error goes, and what it has said there.
    fs::path ErrorLog() const { return run.Root() / "updater.log"; }
    std::string Errors() const {
        std::ifstream log(ErrorLog());
        return std::string(std::istreambuf_iterator<char>(log), {});
    }

    // Sends the file list as the game client does and waits until the transfer is held up
    // with its temporary file in place.
    void StartStalledDownload() {
        const auto sent = Send({"--wait", "10", "a.exe"});
        ASSERT_EQ(sent.exitCode, 0);
        ASSERT_EQ(sent.out, "0\n");
        ASSERT_TRUE(http.WaitForStall(20s));
        ASSERT_TRUE(PollUntil([this] { return fs::exists(DownLoad() / "a.exe.DTM"); }));
    }

    ChildProcess::Result Send(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), PLOVERMIST_SEND);
        return ChildProcess::Run(arguments, Environment());
    }

    ChildProcess::Result Xdotool(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "xdotool");
        return ChildProcess::Run(arguments, Environment());
    }

    // The first shown window with exactly this title, or "" when there is none.
    std::string FindWindow(const std::string& title) {
        const auto found = Xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
        std::istringstream lines(found.out);
        std::string first;
        std::getline(lines, first);
        return first;
    }

    std::optional<Position> PositionOf(const std::string& id) {
        const auto geometry = Xdotool({"getwindowgeometry", "--shell", id});
        if (geometry.exitCode != 0) {
            return std::nullopt;
        }
        Position position;
        std::istringstream lines(geometry.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("X=", 0) == 0) {
                position.x = std::stoi(line.substr(2));
            } else if (line.rfind("Y=", 0) == 0) {
                position.y = std::stoi(line.substr(2));
            }
        }
        return position;
    }

    // Gives the keyboard to a window: through the window manager when one runs.
    void Focus(const std::string& id) {
        const char* how = windowManager ? "windowactivate" : "windowfocus";
        ASSERT_EQ(Xdotool({how, "--sync", id}).exitCode, 0);
    }

    // Waits for the updater to end; its exit code, or -1.
    int ExitCodeWithin(std::chrono::milliseconds limit) {
        const auto status = updater->WaitForEnd(limit);
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }

    bool TemporaryFileLeft() const {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(DownLoad(), ignored)) {
            if (entry.path().extension() == ".DTM") {
                return true;
            }
        }
        return false;
    }

    RunDirectory run;
    FakeHttpServer http;
    XvfbDisplay display;
    std::unique_ptr<ChildProcess> windowManager;  // openbox, when the test runs one
    std::unique_ptr<ChildProcess> updater;        // the program under test; last to start
    std::string window;                           // its window's X id
};

// Whether a window manager runs while the test acts.
struct Desktop {
    const char* name;
    bool windowManager;
};

void PrintTo(const Desktop& desktop, std::ostream* os) {
    *os << desktop.name;
}

const auto kDesktops =
    testing::Values(Desktop{"UnderOpenbox", true}, Desktop{"WithoutWindowManager", false});

std::string DesktopName(const testing::TestParamInfo<Desktop>& info) {
    return info.param.name;
}

class UpdaterWindowOnDesktop : public UpdaterWindowTest,
                               public testing::WithParamInterface<Desktop> {
protected:
    void SetUp() override {
        UpdaterWindowTest::SetUp();
        if (GetParam().windowManager) {
            StartWindowManager();
        }
    }
};

TEST_P(UpdaterWindowOnDesktop, DraggingTheTitleBandMovesTheWindow) {
    ASSERT_NO_FATAL_FAILURE(StartUpdater());
    std::optional<Position> start;
    // The window is placed (centred) after it first shows.
    ASSERT_TRUE(PollUntil([&] {
        const auto now = PositionOf(window);
        const bool settled = now && start && now->x == start->x && now->y == start->y;
        start = now;
        return settled;
    }));
    // Left of the painted title, above the list: the bare surface.
    const int pressX = start->x + 200;
    const int pressY = start->y + 10;
    const std::string toX = std::to_string(pressX - 30);
    const std::string toY = std::to_string(pressY + 40);
    ASSERT_EQ(
        Xdotool({"mousemove", "--sync", std::to_string(pressX), std::to_string(pressY)}).exitCode,
        0);
    ASSERT_EQ(Xdotool({"mousedown", "1"}).exitCode, 0);
    // The move may begin only once the press has gone round the program (and the window
    // manager): the pointer keeps going to and fro over the goal until the window follows.
    int step = 0;
    const bool moved = PollUntil([&] {
        const std::string x = std::to_string(pressX - 30 + (step++ % 2));
        // No --sync while the button is held: the window may move under the pointer, and
        // xdotool would then wait for a movement that it never sees.
        Xdotool({"mousemove", x, toY});
        const auto now = PositionOf(window);
        return now && (now->x != start->x || now->y != start->y);
    });
    Xdotool({"mousemove", toX, toY});
    Xdotool({"mouseup", "1"});
    ASSERT_TRUE(moved) << "the window did not follow the pointer";
    std::optional<Position> end;
    ASSERT_TRUE(PollUntil([&] {
        end = PositionOf(window);
        return end && end->y - start->y >= 30;
    }));
    EXPECT_LT(end->x, start->x);
    EXPECT_GT(end->y, start->y);
    EXPECT_TRUE(updater->Running());
}

TEST_P(UpdaterWindowOnDesktop, EscapeDuringADownloadAsksAndNoLetsTheDownloadGoOn) {
    ASSERT_NO_FATAL_FAILURE(StartUpdater());
    ASSERT_NO_FATAL_FAILURE(StartStalledDownload());
    ASSERT_NO_FATAL_FAILURE(Focus(window));
    ASSERT_EQ(Xdotool({"key", "Escape"}).exitCode, 0);

    std::string question;
    ASSERT_TRUE(PollUntil([&] {
        question = FindWindow(kQuestionTitle);
        return !question.empty();
    })) << "no question appeared";
    ASSERT_NO_FATAL_FAILURE(Focus(question));
    // N is the No button's mnemonic; the box takes it without Alt.
    ASSERT_EQ(Xdotool({"key", "n"}).exitCode, 0);
    EXPECT_TRUE(PollUntil([&] { return FindWindow(kQuestionTitle).empty(); }));

    EXPECT_TRUE(updater->Running());
    EXPECT_TRUE(fs::exists(DownLoad() / "a.exe.DTM"));
    // The held-up transfer goes on: the whole file arrives, and the window ends by itself.
    http.ReleaseStalls();
    EXPECT_TRUE(PollUntil([&] {
        std::error_code ignored;
        return fs::file_size(DownLoad() / "a.exe", ignored) == kFileSize;
    }));
    EXPECT_EQ(ExitCodeWithin(60s), 0);
    EXPECT_FALSE(TemporaryFileLeft());
}

INSTANTIATE_TEST_SUITE_P(Desktops, UpdaterWindowOnDesktop, kDesktops, DesktopName);

// A way to close the window from outside, and the desktop it needs.
struct CloseRow {
    const char* name;
    bool windowManager;
    bool byWindowManager;  // Alt+F4 through the window manager, else plovermist-send --close
};

void PrintTo(const CloseRow& row, std::ostream* os) {
    *os << row.name;
}

class UpdaterWindowClose : public UpdaterWindowTest,
                           public testing::WithParamInterface<CloseRow> {};

TEST_P(UpdaterWindowClose, DuringADownloadEndsTheProcessAndLeavesNoTemporaryFile) {
    if (GetParam().windowManager) {
        ASSERT_NO_FATAL_FAILURE(StartWindowManager());
    }
    ASSERT_NO_FATAL_FAILURE(StartUpdater());
    ASSERT_NO_FATAL_FAILURE(StartStalledDownload());

    if (GetParam().byWindowManager) {
        ASSERT_NO_FATAL_FAILURE(Focus(window));
        ASSERT_EQ(Xdotool({"key", "alt+F4"}).exitCode, 0);
    } else {
        const auto sent = Send({"--close"});
        EXPECT_EQ(sent.exitCode, 0);
        EXPECT_EQ(sent.out, "0\n");
    }

    EXPECT_EQ(ExitCodeWithin(30s), 0);
    EXPECT_FALSE(TemporaryFileLeft());
    EXPECT_FALSE(fs::exists(DownLoad() / "a.exe"));
    EXPECT_TRUE(FindWindow(kQuestionTitle).empty());
}

INSTANTIATE_TEST_SUITE_P(Paths, UpdaterWindowClose,
                         testing::Values(CloseRow{"SendCloseUnderOpenbox", true, false},
                                         CloseRow{"SendCloseWithoutWindowManager", false, false},
                                         CloseRow{"AltF4ThroughOpenbox", true, true}),
                         [](const testing::TestParamInfo<CloseRow>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace plovermist
