// The start of the plovermist program as a real process: one updater at a time, a lock left
// behind by a killed updater, and a window of class "Plovermist" that another program owns.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "UpdaterSandbox.h"
#include "platform/instance/XcbConnection.h"
#include "support/WaitUntil.h"

namespace plovermist {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::UpdaterSandbox;
using test::WaitUntil;

// Longer than any start that ends without running the window takes, even under sanitizers;
// one that runs the window would not end at all.
constexpr auto kStartEnds = 20s;

// A wait status that says the process exited normally with code 0.
bool ExitedCleanly(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class Startup : public testing::Test {
protected:
    // True once an updater answers a message of no meaning on the sandbox's socket.
    bool UpdaterAnswers() { return sandbox.Send({"--wait", "60", "--message", "1"}) == 0; }

    // True once exactly one updater window exists and `pid` owns it.
    bool OnlyWindowIsOf(pid_t pid) {
        return WaitUntil([&] { return sandbox.UpdaterWindowOwners() == std::vector<pid_t>{pid}; },
                         30s);
    }

    UpdaterSandbox sandbox;
};

TEST_F(Startup, ASecondStartWhileOneRunsEndsAtOnceWithoutAWindow) {
    const fs::path program = sandbox.Install("updater");
    const auto first = sandbox.Start(program);
    ASSERT_TRUE(UpdaterAnswers());
    ASSERT_TRUE(OnlyWindowIsOf(first->Pid()));

    const auto second = sandbox.Start(program);
    const auto status = second->WaitForEnd(kStartEnds);

    ASSERT_TRUE(status) << "the second start still runs";
    EXPECT_TRUE(ExitedCleanly(*status));
    EXPECT_EQ(sandbox.UpdaterWindowOwners(), std::vector<pid_t>{first->Pid()});
    EXPECT_TRUE(first->Running());
    EXPECT_EQ(sandbox.Send({"--message", "1"}), 0) << "the first updater no longer answers";
}

TEST_F(Startup, AStartAfterTheHolderWasKilledRuns) {
    const fs::path program = sandbox.Install("updater");
    const auto holder = sandbox.Start(program);
    ASSERT_TRUE(UpdaterAnswers());
    ::kill(holder->Pid(), SIGKILL);
    ASSERT_TRUE(holder->WaitForEnd(30s));

    // The killed holder left its lock file and its socket file behind.
    const auto next = sandbox.Start(program);

    EXPECT_TRUE(UpdaterAnswers());
    EXPECT_TRUE(OnlyWindowIsOf(next->Pid()));
    EXPECT_TRUE(next->Running());
}

// Another program's windows, made on a connection of its own to the sandbox's X server.
class ForeignClient {
public:
    explicit ForeignClient(const std::string& display) : connection(display.c_str()) {
        c = connection.Get();
        if (c == nullptr) {
            throw std::runtime_error("cannot reach " + display);
        }
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }

    // A mapped top-level window whose WM_CLASS is `instance` and `windowClass`.
    xcb_window_t Make(const std::string& instance, const std::string& windowClass) {
        const xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 10, 10, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        const std::string value = instance + '\0' + windowClass + '\0';
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(value.size()), value.data());
        xcb_map_window(c, window);
        Sync();
        return window;
    }

    void Unmap(xcb_window_t window) {
        xcb_unmap_window(c, window);
        Sync();
    }

    bool Viewable(xcb_window_t window) {
        auto* reply =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        const bool viewable = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }

    // The root's child stacked highest.
    xcb_window_t Topmost() {
        auto* reply = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
        xcb_window_t top = XCB_WINDOW_NONE;
        if (reply != nullptr && xcb_query_tree_children_length(reply) > 0) {
            top = xcb_query_tree_children(reply)[xcb_query_tree_children_length(reply) - 1];
        }
        std::free(reply);
        return top;
    }

    xcb_window_t Focus() {
        auto* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        const xcb_window_t focus = reply != nullptr ? reply->focus : xcb_window_t{XCB_WINDOW_NONE};
        std::free(reply);
        return focus;
    }

private:
    void Sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

    XcbConnection connection;
    xcb_connection_t* c = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
};

TEST_F(Startup, AForeignWindowOfClassPlovermistIsActivatedAndTheStartEnds) {
    ForeignClient game(sandbox.DisplayName());
    const xcb_window_t target = game.Make("game", "Plovermist");
    game.Unmap(target);
    const xcb_window_t cover = game.Make("other", "Other");
    ASSERT_EQ(game.Topmost(), cover);

    // No updater runs, so the lock is free: the window still wins.
    const auto start = sandbox.Start(sandbox.Install("updater"));
    const auto status = start->WaitForEnd(kStartEnds);

    ASSERT_TRUE(status) << "the start did not end";
    EXPECT_TRUE(ExitedCleanly(*status));
    EXPECT_TRUE(game.Viewable(target));
    EXPECT_EQ(game.Topmost(), target);
    EXPECT_EQ(game.Focus(), target);
    EXPECT_TRUE(sandbox.UpdaterWindowOwners().empty());
    EXPECT_FALSE(fs::exists(sandbox.RuntimeDirectory() / "自动更新程序.sock"));
}

}  // namespace
}  // namespace plovermist
