#pragma once

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

#include <filesystem>
#include <map>
#include <memory>

#include "platform/ipc/MessageServer.h"

namespace plovermist {

class CPlovermistDlg;

// The updater window's end of the local message socket, driven by the Qt event loop: every
// request reaches the dialog on the user-interface thread, one at a time, and the sender gets
// the dialog's answer. Lives exactly as long as the window: the socket appears with it and goes
// with it.
class MessageEndpoint : public QObject {
    Q_OBJECT

public:
    // Raises IpcError when the socket cannot be made (see MessageServer).
    MessageEndpoint(const std::filesystem::path& runtimeDirectory, CPlovermistDlg& dialog);
    ~MessageEndpoint() override;

    const std::filesystem::path& SocketPath() const { return server->SocketPath(); }

private:
    void Watch(int fd, MessageServer::Interest interest);

    CPlovermistDlg& dialog;
    // One notifier per watched descriptor; replaced ones are disabled and deleted later, since
    // the server may change a descriptor's interest from inside that notifier's own signal.
    std::map<int, QPointer<QSocketNotifier>> notifiers;
    std::unique_ptr<MessageServer> server;  // made last, destroyed first
};

}  // namespace plovermist
