#include "platform/ipc/MessageServer.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/ipc/IpcError.h"
#include "platform/ipc/LocalAddress.h"
#include "platform/ipc/MessageCodec.h"

namespace plovermist {
namespace {

// More connections than this at once are refused; one updater has one game client.
constexpr std::size_t kMaxConnections = 64;
constexpr int kBacklog = 16;

// Whether a server answers at `address`. A refused or missing socket has no server; a full
// backlog still means a live one.
bool SomeoneListens(const LocalAddress& address) {
    FileDescriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!probe.IsValid()) {
        throw IpcError("cannot make a socket", errno);
    }
    if (::connect(probe.Get(), address.Get(), address.Size()) == 0) {
        return true;
    }
    const int error = errno;
    if (error == ECONNREFUSED || error == ENOENT) {
        return false;
    }
    if (error == EAGAIN || error == EINPROGRESS) {
        return true;
    }
    throw IpcError("cannot probe the message socket", error);
}

bool SamePeerUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
           peer.uid == ::geteuid();
}

}  // namespace

// One accepted peer. It is either reading a request (`output` empty) or writing an answer;
// it does not read the next request before its answer is out, which bounds what a peer that
// never reads can make us hold to one request and one answer.
struct MessageServer::Connection {
    explicit Connection(int fd) : socket(fd) {}

    FileDescriptor socket;
    // The request read so far: the header first, then grown to header plus cbData once the
    // header is whole.
    std::vector<std::uint8_t> input;
    // How many bytes of `input` have arrived.
    std::size_t received = 0;
    // The answer not yet written, and how much of it has been.
    std::vector<std::uint8_t> output;
    std::size_t written = 0;
    // What the owner last was told to watch this connection for.
    Interest interest = Interest::Read;
};

std::filesystem::path MessageServer::SocketPathIn(const std::filesystem::path& directory) {
    return directory / kSocketName;
}

MessageServer::MessageServer(const std::filesystem::path& directory, Handler handler,
                             Watcher watcher)
    : path(SocketPathIn(directory)), handler(std::move(handler)), watcher(std::move(watcher)) {
    const LocalAddress address(path);
    listener = FileDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener.IsValid()) {
        throw IpcError("cannot make a socket", errno);
    }
    if (::bind(listener.Get(), address.Get(), address.Size()) != 0) {
        if (errno != EADDRINUSE) {
            throw IpcError("cannot bind " + path.string(), errno);
        }
        struct stat info;
        if (::lstat(path.c_str(), &info) == 0 && !S_ISSOCK(info.st_mode)) {
            throw IpcError(path.string() + " exists and is not a socket", EEXIST);
        }
        if (SomeoneListens(address)) {
            throw IpcError("another updater listens on " + path.string(), EADDRINUSE);
        }
        // Left by a server that died: nothing answers on it.
        ::unlink(path.c_str());
        if (::bind(listener.Get(), address.Get(), address.Size()) != 0) {
            throw IpcError("cannot bind " + path.string(), errno);
        }
    }
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) {
        throw IpcError("cannot examine " + path.string(), errno);
    }
    device = info.st_dev;
    inode = info.st_ino;
    if (::listen(listener.Get(), kBacklog) != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        throw IpcError("cannot listen on " + path.string(), error);
    }
    this->watcher(listener.Get(), Interest::Read);
}

MessageServer::~MessageServer() {
    for (const auto& [fd, connection] : connections) {
        if (!deferred.contains(fd)) {
            watcher(fd, Interest::None);
        }
    }
    connections.clear();
    if (!deferred.contains(listener.Get())) {
        watcher(listener.Get(), Interest::None);
    }
    // A later server may have replaced a file we lost; that one is not ours to remove.
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode) {
        ::unlink(path.c_str());
    }
}

void MessageServer::OnReady(int fd) {
    const bool known = fd == listener.Get() || connections.contains(fd);
    if (!known) {
        return;
    }
    if (handling) {
        // Messages are handled one at a time; a nested event loop in the Handler must not
        // start another, nor spin on a descriptor that stays ready.
        if (deferred.insert(fd).second) {
            watcher(fd, Interest::None);
        }
        return;
    }
    if (fd == listener.Get()) {
        Accept();
        return;
    }
    Connection& connection = *connections.at(fd);
    if (!connection.output.empty()) {
        Flush(connection);
    } else {
        Serve(connection);
    }
}

void MessageServer::Accept() {
    for (;;) {
        const int fd = ::accept4(listener.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            // EAGAIN: none left. Anything else (out of descriptors) is left for the next
            // readiness rather than ending the server.
            return;
        }
        FileDescriptor owner(fd);
        if (!SamePeerUser(fd) || connections.size() >= kMaxConnections) {
            continue;
        }
        connections.emplace(fd, std::make_unique<Connection>(owner.Release()));
        watcher(fd, Interest::Read);
    }
}

void MessageServer::Serve(Connection& connection) {
    const int fd = connection.socket.Get();
    if (connection.input.empty()) {
        connection.input.resize(kRequestHeaderSize);
    }
    while (connection.received < connection.input.size()) {
        const ssize_t got = ::recv(fd, connection.input.data() + connection.received,
                                   connection.input.size() - connection.received, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        if (got <= 0) {
            // The peer went, between requests or in the middle of one; a partial request is
            // dropped unhandled.
            Close(fd);
            return;
        }
        connection.received += static_cast<std::size_t>(got);
        if (connection.received == kRequestHeaderSize &&
            connection.input.size() == kRequestHeaderSize) {
            const auto header =
                MessageCodec::DecodeHeader(std::span<const std::uint8_t, kRequestHeaderSize>(
                    connection.input.data(), kRequestHeaderSize));
            if (header.cbData > kMaxMessageData) {
                Close(fd);
                return;
            }
            connection.input.resize(kRequestHeaderSize + header.cbData);
        }
    }

    const auto header =
        MessageCodec::DecodeHeader(std::span<const std::uint8_t, kRequestHeaderSize>(
            connection.input.data(), kRequestHeaderSize));
    Message message;
    message.message = header.message;
    message.wParam = header.wParam;
    message.dwData = header.dwData;
    message.data.assign(connection.input.begin() + kRequestHeaderSize, connection.input.end());
    connection.input.clear();
    connection.received = 0;

    std::int32_t result = 0;
    handling = true;
    try {
        result = handler(message);
    } catch (...) {
        handling = false;
        Close(fd);
        ResumeDeferred();
        throw;
    }
    handling = false;
    const auto answer = MessageCodec::EncodeAnswer(result);
    connection.output.assign(answer.begin(), answer.end());
    connection.written = 0;
    Flush(connection);
    ResumeDeferred();
}

void MessageServer::Flush(Connection& connection) {
    const int fd = connection.socket.Get();
    while (connection.written < connection.output.size()) {
        const ssize_t sent =
            ::send(fd, connection.output.data() + connection.written,
                   connection.output.size() - connection.written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            SetInterest(connection, Interest::Write);
            return;
        }
        if (sent < 0) {
            Close(fd);
            return;
        }
        connection.written += static_cast<std::size_t>(sent);
    }
    connection.output.clear();
    connection.written = 0;
    SetInterest(connection, Interest::Read);
}

void MessageServer::SetInterest(Connection& connection, Interest interest) {
    if (connection.interest == interest) {
        return;
    }
    connection.interest = interest;
    const int fd = connection.socket.Get();
    if (!deferred.contains(fd)) {
        watcher(fd, interest);
    }
}

void MessageServer::Close(int fd) {
    // The owner lets go of the descriptor before it is closed, so a reused number is never
    // watched on its behalf.
    if (deferred.erase(fd) == 0) {
        watcher(fd, Interest::None);
    }
    connections.erase(fd);
}

void MessageServer::ResumeDeferred() {
    const std::set<int> resumed = std::exchange(deferred, {});
    for (const int fd : resumed) {
        if (fd == listener.Get()) {
            watcher(fd, Interest::Read);
        } else if (const auto it = connections.find(fd); it != connections.end()) {
            watcher(fd, it->second->interest);
        }
    }
}

}  // namespace plovermist
