// The window search and activation against a real X server (Xvfb) started by each test.

#include "platform/instance/WindowFinder.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/instance/XcbConnection.h"
#include "support/WaitUntil.h"
#include "support/XvfbDisplay.h"

// The process environment, copied when building the window manager's environment.
extern char** environ;

namespace plovermist {
namespace {

using test::XvfbDisplay;

template <typename T>
struct Freed {
    // Owns a reply that libxcb allocated and releases it with std::free. A null reply from a
    // failed request is allowed, since freeing null does nothing.
    explicit Freed(T* reply) : reply(reply) {}
    ~Freed() { std::free(reply); }
    Freed(const Freed&) = delete;
    Freed& operator=(const Freed&) = delete;
    T* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
    T* reply;
};

// Another program's windows, made on a connection of their own.
class ForeignClient {
public:
    explicit ForeignClient(const std::string& display) : connection(display.c_str()) {
        c = connection.Get();
        // root is the root window of the first screen in the connection setup.
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }

    // A window with WM_CLASS "instance\0windowClass\0" (none when both are empty), mapped.
    xcb_window_t Make(xcb_window_t parent, const std::string& instance,
                      const std::string& windowClass) {
        // The create, property and map requests are only buffered until Sync makes the server
        // handle them, so the window exists and is mapped once it is returned.
        const xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, parent, 10, 10, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        // With both parts empty, no WM_CLASS is set, which is how a bare frame window is made.
        if (!instance.empty() || !windowClass.empty()) {
            // Each part ends with a NUL, so "game" and "Plovermist" give 4 + 1 + 10 + 1 = 16
            // bytes.
            const std::string value = instance + '\0' + windowClass + '\0';
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS,
                                XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(value.size()),
                                value.data());
        }
        xcb_map_window(c, window);
        Sync();
        return window;
    }

    void Unmap(xcb_window_t window) {
        xcb_unmap_window(c, window);
        Sync();
    }

    std::uint8_t MapState(xcb_window_t window) {
        Freed reply(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
        // 0xFF is not a valid map state, so a failed request never matches any expected state.
        return reply ? reply->map_state : 0xFF;
    }

    // The root's child that is stacked highest.
    xcb_window_t Topmost() {
        Freed reply(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
        const int count = xcb_query_tree_children_length(reply.reply);
        // The query_tree reply lists children from the bottom to the top of the stacking order, so
        // the last child is the highest.
        return count > 0 ? xcb_query_tree_children(reply.reply)[count - 1]
                         : xcb_window_t{XCB_WINDOW_NONE};
    }

    xcb_window_t Focus() {
        Freed reply(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        return reply ? reply->focus : xcb_window_t{XCB_WINDOW_NONE};
    }

    xcb_window_t Root() const { return root; }

    xcb_window_t ParentOf(xcb_window_t window) {
        Freed reply(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        return reply ? reply->parent : xcb_window_t{XCB_WINDOW_NONE};
    }

    // The first 32-bit value of a window property; none when it is not set.
    std::optional<std::uint32_t> Property(xcb_window_t window, const char* name) {
        const xcb_atom_t atom = Atom(name);
        // A long_length of 1 asks for one 32-bit unit. A reply in another format, or with fewer
        // than four bytes of value, counts as unset.
        Freed reply(xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr));
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.reply) < 4) {
            return std::nullopt;
        }
        return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.reply));
    }

    // Asks the window manager to iconify the window, as a client does (ICCCM WM_CHANGE_STATE).
    void Iconify(xcb_window_t window) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = Atom("WM_CHANGE_STATE");
        event.data.data32[0] = 3;  // IconicState
        // The message goes to the root with the substructure masks, so it reaches the window
        // manager that redirects the root's substructure, not the window itself.
        xcb_send_event(c, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        Sync();
    }

private:
    xcb_atom_t Atom(const char* name) {
        // only_if_exists is 0, so a missing atom is created. NONE comes back when the request
        // fails.
        Freed reply(xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr));
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    // A request with a reply is a round trip: once it returns, the server has handled every
    // earlier request on this connection.
    void Sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

    XcbConnection connection;
    xcb_connection_t* c = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
};

class WindowFinderTest : public testing::Test {
protected:
    XvfbDisplay display;
    // display is declared before client, so Xvfb is running when the client connects and stops
    // only after the client is destroyed.
    ForeignClient client{display.Name()};
};

TEST_F(WindowFinderTest, AnUnmappedWindowOfTheClassIsFoundMappedRaisedAndFocused) {
    const xcb_window_t target = client.Make(client.Root(), "game", "Plovermist");
    client.Unmap(target);
    // The second window is created later and so is stacked on top. The assert confirms the target
    // starts hidden beneath it, so a raise can be seen.
    const xcb_window_t cover = client.Make(client.Root(), "other", "Other");
    ASSERT_EQ(client.Topmost(), cover);

    WindowFinder finder(display.Name().c_str());
    // Find must report the target even though it is unmapped.
    EXPECT_EQ(finder.Find("Plovermist"), target);
    EXPECT_TRUE(finder.FindAndActivate("Plovermist"));

    EXPECT_EQ(client.MapState(target), XCB_MAP_STATE_VIEWABLE);
    EXPECT_EQ(client.Topmost(), target);
    EXPECT_EQ(client.Focus(), target);
}

TEST_F(WindowFinderTest, FindsTheClientInsideAWindowManagerFrame) {
    const xcb_window_t frame = client.Make(client.Root(), "", "");
    // The frame carries no WM_CLASS, so Find has to look among the frame's children to reach the
    // matching window.
    const xcb_window_t inside = client.Make(frame, "updater", "Plovermist");

    EXPECT_EQ(WindowFinder(display.Name().c_str()).Find("Plovermist"), inside);
}

// openbox, a reparenting window manager, run on the test's display until destroyed.
class WindowManager {
public:
    explicit WindowManager(const std::string& display) {
        // The test's DISPLAY comes first and every inherited DISPLAY entry is dropped, so openbox
        // connects to the test display; the rest of the environment is kept.
        std::vector<std::string> variables{"DISPLAY=" + display};
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (std::strncmp(*entry, "DISPLAY=", 8) != 0) {
                variables.emplace_back(*entry);
            }
        }
        // envp points into the strings held by variables, so variables must stay unchanged until
        // execve.
        std::vector<char*> envp;
        for (auto& variable : variables) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        const char* argv[] = {"openbox", "--sm-disable", nullptr};
        // The child gets its own copy of both vectors and runs the window manager. Exit code 127
        // reports a failed exec.
        child = ::fork();
        if (child == 0) {
            ::execve("/usr/bin/openbox", const_cast<char* const*>(argv), envp.data());
            ::_exit(127);
        }
    }
    ~WindowManager() {
        // A failed fork leaves child at -1, so there is nothing to stop. Otherwise the manager is
        // sent SIGTERM and reaped.
        if (child > 0) {
            ::kill(child, SIGTERM);
            ::waitpid(child, nullptr, 0);
        }
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

private:
    pid_t child = -1;
};

TEST_F(WindowFinderTest, AnIconifiedWindowUnderAWindowManagerIsRestoredAndActivated) {
    // Mapped before the window manager starts, which then takes it over as it does every
    // window already on the screen.
    const xcb_window_t target = client.Make(client.Root(), "game", "Plovermist");
    WindowManager manager(display.Name());
    // Reparenting shows that the manager has taken the window over. The state is polled because
    // the manager starts on its own schedule.
    ASSERT_TRUE(test::WaitUntil([&] { return client.ParentOf(target) != client.Root(); }))
        << "the window was not framed";
    client.Iconify(target);
    // Iconify only sends a request, and the manager unmaps the window in its own time, so the test
    // waits for it.
    ASSERT_TRUE(test::WaitUntil([&] { return client.MapState(target) == XCB_MAP_STATE_UNMAPPED; }));

    EXPECT_TRUE(WindowFinder(display.Name().c_str()).FindAndActivate("Plovermist"));

    EXPECT_TRUE(test::WaitUntil([&] { return client.MapState(target) == XCB_MAP_STATE_VIEWABLE; }));
    // Under a window manager, activation is checked through _NET_ACTIVE_WINDOW on the root, which
    // the manager sets. Stacking and focus are not checked directly here.
    EXPECT_TRUE(test::WaitUntil(
        [&] { return client.Property(client.Root(), "_NET_ACTIVE_WINDOW") == target; }));
}

struct NoMatchRow {
    const char* name;
    const char* instance;
    const char* windowClass;
};

// Printing only the name keeps gtest from dumping the row's raw pointers in test names and
// messages.
void PrintTo(const NoMatchRow& row, std::ostream* out) {
    *out << row.name;
}

class WindowFinderNoMatch : public WindowFinderTest,
                            public testing::WithParamInterface<NoMatchRow> {};

TEST_P(WindowFinderNoMatch, FindsNothingAndActivatesNothing) {
    const xcb_window_t window =
        client.Make(client.Root(), GetParam().instance, GetParam().windowClass);
    // The window is unmapped so that any activation would show up as a change in its map state.
    client.Unmap(window);

    WindowFinder finder(display.Name().c_str());
    EXPECT_EQ(finder.Find("Plovermist"), std::nullopt);
    EXPECT_FALSE(finder.FindAndActivate("Plovermist"));
    EXPECT_EQ(client.MapState(window), XCB_MAP_STATE_UNMAPPED);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WindowFinderNoMatch,
    testing::Values(NoMatchRow{"NoClassAtAll", "", ""},
                    NoMatchRow{"AnotherClass", "plovermist", "Updater"},
                    NoMatchRow{"TheNameOnlyAsInstance", "Plovermist", "Other"},
                    NoMatchRow{"AClassThatOnlyStartsTheSame", "x", "PlovermistX"},
                    NoMatchRow{"TheClassInAnotherCase", "x", "plovermist"}),
    [](const testing::TestParamInfo<NoMatchRow>& info) { return info.param.name; });

struct NoDisplayRow {
    const char* name;
    const char* display;
};

void PrintTo(const NoDisplayRow& row, std::ostream* out) {
    *out << row.name;
}

class WindowFinderWithoutDisplay : public testing::TestWithParam<NoDisplayRow> {};

TEST_P(WindowFinderWithoutDisplay, FindsNothing) {
    // No Xvfb is started here; the finder gets the row's display string directly, and an unset
    // display is passed as nullptr.
    WindowFinder finder(GetParam().display);
    EXPECT_FALSE(finder.HasDisplay());
    EXPECT_EQ(finder.Find("Plovermist"), std::nullopt);
    EXPECT_FALSE(finder.FindAndActivate("Plovermist"));
}

INSTANTIATE_TEST_SUITE_P(Rows, WindowFinderWithoutDisplay,
                         testing::Values(NoDisplayRow{"DisplayUnset", nullptr},
                                         NoDisplayRow{"DisplayEmpty", ""},
                                         NoDisplayRow{"DisplayUnreachable", ":59999"}),
                         [](const testing::TestParamInfo<NoDisplayRow>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace plovermist
