#include "platform/instance/WindowFinder.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace plovermist {
namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// Asked for a pager's source indication: window managers with focus-stealing prevention let
// such requests through, as the activation of a found window is meant to.
constexpr std::uint32_t kSourcePager = 2;

xcb_window_t RootOf(xcb_connection_t* connection, int screenNumber) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem > 0 && i < screenNumber; ++i) {
        xcb_screen_next(&it);
    }
    return it.rem > 0 ? it.data->root : xcb_window_t{XCB_WINDOW_NONE};
}

// The children of each window, asked for together and in stacking order, topmost first.
std::vector<xcb_window_t> ChildrenOf(xcb_connection_t* connection,
                                     const std::vector<xcb_window_t>& parents) {
    std::vector<xcb_query_tree_cookie_t> cookies;
    cookies.reserve(parents.size());
    for (const xcb_window_t parent : parents) {
        cookies.push_back(xcb_query_tree(connection, parent));
    }
    std::vector<xcb_window_t> children;
    for (const auto cookie : cookies) {
        Reply<xcb_query_tree_reply_t> reply(xcb_query_tree_reply(connection, cookie, nullptr));
        if (!reply) {
            continue;
        }
        const xcb_window_t* list = xcb_query_tree_children(reply.get());
        const int count = xcb_query_tree_children_length(reply.get());
        for (int i = count - 1; i >= 0; --i) {
            children.push_back(list[i]);
        }
    }
    return children;
}

// WM_CLASS holds two zero-terminated strings, the instance and then the class.
bool ClassIs(const xcb_get_property_reply_t& reply, std::string_view windowClass) {
    if (reply.format != 8 || reply.type != XCB_ATOM_STRING) {
        return false;
    }
    const char* value = static_cast<const char*>(xcb_get_property_value(&reply));
    const std::size_t length = static_cast<std::size_t>(xcb_get_property_value_length(&reply));
    const std::string_view text(value, length);
    const std::size_t end = text.find('\0');
    if (end == std::string_view::npos) {
        return false;
    }
    std::string_view rest = text.substr(end + 1);
    rest = rest.substr(0, rest.find('\0'));
    return rest == windowClass;
}

// The first of `windows` whose class matches, their WM_CLASS asked for together.
std::optional<xcb_window_t> FirstOfClass(xcb_connection_t* connection,
                                         const std::vector<xcb_window_t>& windows,
                                         std::string_view windowClass) {
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (const xcb_window_t window : windows) {
        // Enough 32-bit units for two names far longer than any class searched for.
        cookies.push_back(
            xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256));
    }
    std::optional<xcb_window_t> found;
    // Every reply is collected, even after a match, so that none is left queued.
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(connection, cookies[i], nullptr));
        if (!found && reply && ClassIs(*reply, windowClass)) {
            found = windows[i];
        }
    }
    return found;
}

xcb_atom_t Intern(xcb_connection_t* connection, const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace

WindowFinder::WindowFinder(const char* displayName) : connection(displayName) {}

std::optional<WindowFinder::Window> WindowFinder::Find(std::string_view windowClass) {
    xcb_connection_t* c = connection.Get();
    if (c == nullptr || xcb_connection_has_error(c) != 0) {
        return std::nullopt;
    }
    const xcb_window_t root = RootOf(c, connection.Screen());
    if (root == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    const std::vector<xcb_window_t> topLevel = ChildrenOf(c, {root});
    if (const auto found = FirstOfClass(c, topLevel, windowClass)) {
        return *found;
    }
    // Inside the frames of a reparenting window manager.
    return FirstOfClass(c, ChildrenOf(c, topLevel), windowClass);
}

void WindowFinder::Activate(Window window) {
    xcb_connection_t* c = connection.Get();
    if (c == nullptr || xcb_connection_has_error(c) != 0) {
        return;
    }
    const xcb_window_t root = RootOf(c, connection.Screen());
    xcb_map_window(c, window);
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);

    const xcb_atom_t activeWindow = Intern(c, "_NET_ACTIVE_WINDOW");
    if (activeWindow != XCB_ATOM_NONE && root != XCB_WINDOW_NONE) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = activeWindow;
        event.data.data32[0] = kSourcePager;
        event.data.data32[1] = XCB_CURRENT_TIME;
        event.data.data32[2] = XCB_WINDOW_NONE;
        // xcb_send_event copies exactly 32 bytes, the size of every X event.
        static_assert(sizeof event == 32);
        xcb_send_event(c, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    }
    // Fails harmlessly (an ignored error) while a window manager has yet to map the window;
    // the activation request above covers that case.
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    // A round trip, so that everything above has been carried out when this returns.
    Reply<xcb_get_input_focus_reply_t> sync(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

bool WindowFinder::FindAndActivate(std::string_view windowClass) {
    const auto found = Find(windowClass);
    if (!found) {
        return false;
    }
    Activate(*found);
    return true;
}

}  // namespace plovermist
