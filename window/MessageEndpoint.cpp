/*
 * Connects the message server to the Qt event loop. The server's message handler turns each
 * message's data bytes into a string and passes it, with message and wParam, to the dialog's
 * HandleMessage, whose result goes back as the answer. The server's watch callback asks for one
 * socket notifier per descriptor, and that notifier's activation calls OnReady for it.
 */
#include "window/MessageEndpoint.h"

#include <string>

#include "window/CPlovermistDlg.h"

namespace plovermist {

MessageEndpoint::MessageEndpoint(const std::filesystem::path& runtimeDirectory, CPlovermistDlg& d)
    : dialog(d) {
    server = std::make_unique<MessageServer>(
        runtimeDirectory,
        [this](const Message& message) {
            const std::string data(message.data.begin(), message.data.end());
            return dialog.HandleMessage(message.message, message.wParam, data);
        },
        [this](int fd, MessageServer::Interest interest) { Watch(fd, interest); });
}

// The notifiers are children of this object and go with it.
MessageEndpoint::~MessageEndpoint() {
    // Reset here so the server's own teardown runs while the notifiers and the dialog it calls
    // back into still exist.
    server.reset();
}

void MessageEndpoint::Watch(int fd, MessageServer::Interest interest) {
    if (auto old = notifiers.find(fd); old != notifiers.end()) {
        if (old->second) {
            old->second->setEnabled(false);
            old->second->deleteLater();
        }
        notifiers.erase(old);
    }
    // None only removes the watch, so a descriptor can be dropped without adding a new notifier.
    if (interest == MessageServer::Interest::None) {
        return;
    }
    const auto type =
        interest == MessageServer::Interest::Read ? QSocketNotifier::Read : QSocketNotifier::Write;
    auto* notifier = new QSocketNotifier(fd, type, this);
    // fd is captured by value, so each notifier reports its own descriptor even after the map
    // changes.
    connect(notifier, &QSocketNotifier::activated, this, [this, fd] { server->OnReady(fd); });
    notifiers[fd] = notifier;
}

}  // namespace plovermist
