#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "platform/files/FileDescriptor.h"
#include "platform/ipc/Message.h"

namespace plovermist {

// The updater's end of the local message socket, "自动更新程序.sock" in a runtime directory.
// It never blocks: the owner's event loop watches the descriptors the server names through
// its Watcher and calls OnReady when one is ready. Each whole request is passed to the
// Handler, one at a time, and its answer written back; one connection may carry several
// requests, answered in order. Only peers of the same user are served; a peer of another
// user, a request over kMaxMessageData or a request cut short by the peer ends its
// connection, unanswered and without calling the Handler. A peer that stalls mid-request or
// does not read its answers holds up nobody else.
//
// Not thread-safe: construct, drive and destroy it on one thread (the user-interface thread).
// The Handler may run a nested event loop (a modal dialog); readiness reported meanwhile is
// put off until it returns. The server must not be destroyed from inside its Handler or
// Watcher.
class MessageServer {
public:
    // Answers one request. It should not throw; if it does, the request's connection is closed
    // and the exception passes on to the caller of OnReady.
    using Handler = std::function<std::int32_t(const Message&)>;

    // What the owner's loop is to watch a descriptor for. None: stop watching it (it is about
    // to be closed, or readiness is put off while the Handler runs).
    enum class Interest { None, Read, Write };
    // Called whenever a descriptor's interest changes, from the constructor, OnReady and the
    // destructor; it must stay callable for the server's whole life. A Qt owner keeps one
    // QSocketNotifier per descriptor and, since this may be called from inside that notifier's
    // own signal, disables and deleteLater()s the old one rather than deleting it.
    using Watcher = std::function<void(int fd, Interest interest)>;

    // The socket's file name, after the window's title.
    static constexpr const char* kSocketName = "自动更新程序.sock";
    static std::filesystem::path SocketPathIn(const std::filesystem::path& directory);

    // Listens on SocketPathIn(directory). A socket file left by a dead server is replaced; a
    // live one is not. Raises IpcError: EADDRINUSE when another server answers on the socket,
    // EEXIST when something other than a socket has its name, or the failing call's errno.
    MessageServer(const std::filesystem::path& directory, Handler handler, Watcher watcher);
    // Closes every connection and removes the socket file (only if it is still ours).
    ~MessageServer();
    MessageServer(const MessageServer&) = delete;
    MessageServer& operator=(const MessageServer&) = delete;

    // The owner's loop saw `fd` ready for the interest last given for it. Accepts waiting
    // peers, reads what has arrived of a request, handles it once whole, writes answers.
    // Unknown descriptors are ignored.
    void OnReady(int fd);

    const std::filesystem::path& SocketPath() const { return path; }
    int ListenFd() const { return listener.Get(); }
    std::size_t ConnectionCount() const { return connections.size(); }

private:
    struct Connection;

    void Accept();
    void Serve(Connection& connection);
    void Flush(Connection& connection);
    void SetInterest(Connection& connection, Interest interest);
    void Close(int fd);
    void ResumeDeferred();

    // Where the socket file is, and its identity, so that the destructor removes only the file
    // that this server made.
    std::filesystem::path path;
    dev_t device = 0;
    ino_t inode = 0;
    FileDescriptor listener;
    Handler handler;
    Watcher watcher;
    // Open connections by descriptor.
    std::map<int, std::unique_ptr<Connection>> connections;
    // True while the Handler runs.
    bool handling = false;
    // Descriptors that became ready while the Handler ran; their watch is off (None) until it
    // returns.
    std::set<int> deferred;
};

}  // namespace plovermist
