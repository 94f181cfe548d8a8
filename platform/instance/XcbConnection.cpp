#include "platform/instance/XcbConnection.h"

#include <xcb/xcb.h>

namespace plovermist {

XcbConnection::XcbConnection(const char* displayName) {
    if (displayName == nullptr || *displayName == '\0') {
        return;
    }
    xcb_connection_t* opened = xcb_connect(displayName, &screen);
    // xcb_connect always gives back an object, even a failed one, and it must be freed.
    if (xcb_connection_has_error(opened) != 0) {
        xcb_disconnect(opened);
        return;
    }
    connection = opened;
}

XcbConnection::~XcbConnection() {
    if (connection != nullptr) {
        xcb_disconnect(connection);
    }
}

}  // namespace plovermist
