#pragma once

struct xcb_connection_t;

namespace plovermist {

// Owns one connection to an X server; disconnects when destroyed. A display that cannot be
// reached leaves the object without a connection.
class XcbConnection {
public:
    // `displayName` as in DISPLAY; null or empty means no display, and no connection is tried.
    explicit XcbConnection(const char* displayName);
    ~XcbConnection();
    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;

    // Null when there is no usable connection.
    xcb_connection_t* Get() const { return connection; }
    // The number of the screen the display name selects.
    int Screen() const { return screen; }

private:
    xcb_connection_t* connection = nullptr;
    int screen = 0;
};

}  // namespace plovermist
