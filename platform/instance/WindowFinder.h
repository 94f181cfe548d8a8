#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/instance/XcbConnection.h"

namespace plovermist {

// Finds a top-level X11 window by the class part of its WM_CLASS and brings it forward, in
// place of a search by window class and the activation calls. Top-level means a child of the
// root window, or a child of such a child, where a reparenting window manager has put the
// client inside its frame. With no display (DISPLAY unset or unreachable) nothing is found.
// X errors are never raised: a window that vanishes meanwhile is simply not found or not
// activated.
class WindowFinder {
public:
    // An X window id.
    using Window = std::uint32_t;

    // `displayName` as in DISPLAY (pass getenv("DISPLAY")); null or empty: no display.
    explicit WindowFinder(const char* displayName);

    bool HasDisplay() const { return connection.Get() != nullptr; }

    // The first top-level window whose WM_CLASS class is exactly `windowClass`.
    std::optional<Window> Find(std::string_view windowClass);

    // Shows the window (mapped, so restored from withdrawn or iconic state), puts it on top
    // of its siblings, asks the window manager to activate it (_NET_ACTIVE_WINDOW, as a
    // pager would, so that focus-stealing prevention lets it through) and gives it the input
    // focus. Returns once the X server has processed the requests.
    void Activate(Window window);

    // Find, then Activate what was found. True when a window was found.
    bool FindAndActivate(std::string_view windowClass);

private:
    XcbConnection connection;
};

}  // namespace plovermist
