/*
 * Implements the scripted server. The constructor binds a loopback socket on a port the system
 * picks and starts the accepting thread; each accepted connection gets a thread running Serve,
 * which reads the request head, records its target, copies the matching reply under the mutex,
 * plays it step by step through Play and ends in CloseConnection. One mutex guards the replies,
 * the recorded targets, the connection list, the counters and the flags, and `changed` is notified
 * after each change, so the waiting methods and Stall steps re-check their conditions. The
 * destructor sets `stopping`, shuts down the listener to wake accept, joins the acceptor, then
 * shuts down the open connection sockets and joins every serving thread.
 */
#include "support/FakeHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <system_error>

namespace plovermist::test {

// Owns one socket descriptor. Not copyable.
class FakeHttpServer::Socket {
public:
    explicit Socket(int fd) : fd(fd) {}
    ~Socket() { Close(); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int Get() const { return fd; }
    bool IsOpen() const { return fd >= 0; }
    // Setting fd to -1 makes a second Close, or the destructor after a Close, do nothing.
    void Close() {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }

private:
    int fd;
};

// One accepted connection and the thread that serves it.
struct FakeHttpServer::Connection {
    // The thread is started later by AcceptLoop, once the Connection is owned by a unique_ptr, so
    // the reference Serve holds stays valid when the list grows.
    explicit Connection(int fd) : socket(fd) {}

    // Open until the serving thread closes it (under the server's mutex).
    Socket socket;
    std::thread thread;
};

namespace {

// Any status not listed gets a fixed filler phrase.
const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Whatever";
    }
}

// Loops over partial sends and retries on EINTR. MSG_NOSIGNAL makes a send to a departed peer fail
// with an error instead of raising SIGPIPE in the test process; an error or a zero send returns
// false.
bool SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads up to the blank line after the request head; empty when the peer went first.
std::string ReadRequestHead(int fd) {
    std::string head;
    char buffer[4096];
    // Stops at the blank line or once 64 KiB have arrived; bytes read past the head stay in `head`
    // and are not used, and an oversized head without a blank line is still served.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return {};
        }
        head.append(buffer, static_cast<std::size_t>(n));
    }
    return head;
}

// The target of "GET /path HTTP/1.1".
std::string RequestTarget(const std::string& head) {
    // For "GET /a?b HTTP/1.1" first is 3 and second is 8, giving substr(4, 4) == "/a?b". When
    // first is npos, first + 1 wraps to 0, which the npos check below makes harmless.
    const std::size_t first = head.find(' ');
    const std::size_t second = head.find(' ', first + 1);
    if (first == std::string::npos || second == std::string::npos) {
        return {};
    }
    return head.substr(first + 1, second - first - 1);
}

// `pattern` repeated into a block of about 64 KiB whose length is a multiple of the pattern's,
// so that sending the block again and again keeps the pattern running.
std::string RepeatedBlock(const std::string& pattern) {
    std::string block;
    if (pattern.empty()) {
        return block;
    }
    // With a 3-byte pattern the loop ends at 21846 repetitions, 65538 bytes.
    do {
        block += pattern;
    } while (block.size() < 65536);
    return block;
}

}  // namespace

// Head(404, {"Content-Length: 9"}) gives "HTTP/1.1 404 Not Found\r\nContent-Length:
// 9\r\nConnection: close\r\n\r\n".
std::string FakeHttpServer::Head(int status, const std::vector<std::string>& headers) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
    for (const std::string& header : headers) {
        head += header + "\r\n";
    }
    return head + "Connection: close\r\n\r\n";
}

// The size is in lowercase hex: 26 bytes give "1a\r\n", data, "\r\n"; empty data gives
// "0\r\n\r\n".
std::string FakeHttpServer::Chunk(std::string_view data) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return std::string(size) + std::string(data) + "\r\n";
}

FakeHttpServer::Reply FakeHttpServer::Ok(const std::string& body) {
    return {Send(Head(200, {"Content-Length: " + std::to_string(body.size())}) + body)};
}

FakeHttpServer::Reply FakeHttpServer::Redirect(const std::string& location, int status) {
    return {Send(Head(status, {"Location: " + location, "Content-Length: 0"}))};
}

FakeHttpServer::FakeHttpServer() {
    // Close-on-exec keeps the listener out of programs that tests start.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "socket");
    }
    // Owned at once, so the throw below closes the descriptor.
    listener = std::make_unique<Socket>(fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname then reads the port it chose.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::system_error(errno, std::generic_category(), "listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    // Started as the constructor's last step, so no throw can leave a running thread behind.
    acceptor = std::thread(&FakeHttpServer::AcceptLoop, this);
}

FakeHttpServer::~FakeHttpServer() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    // Wakes Stall steps and the waiting methods; a Stall woken by `stopping` makes Play return
    // false.
    changed.notify_all();
    ::shutdown(listener->Get(), SHUT_RDWR);
    // Joined before the connection list is read, so no connection is added while the destructor
    // walks it.
    acceptor.join();
    {
        // Wakes the threads blocked in recv or send; they close their sockets themselves.
        std::lock_guard lock(mutex);
        for (const auto& connection : connections) {
            if (connection->socket.IsOpen()) {
                ::shutdown(connection->socket.Get(), SHUT_RDWR);
            }
        }
    }
    // Joined without the lock, because each serving thread needs the mutex in CloseConnection to
    // finish.
    for (const auto& connection : connections) {
        connection->thread.join();
    }
}

// Replaces any earlier reply for the path; only lookups made after this see it.
void FakeHttpServer::Answer(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex);
    replies[path] = std::move(reply);
}

std::string FakeHttpServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

std::vector<std::string> FakeHttpServer::RequestedPaths() const {
    std::lock_guard lock(mutex);
    return requested;
}

bool FakeHttpServer::WaitForStall(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    // The predicate counts a stall that began before this call.
    return changed.wait_for(lock, limit, [this] { return stalled > 0; });
}

void FakeHttpServer::ReleaseStalls() {
    {
        std::lock_guard lock(mutex);
        stallsReleased = true;
    }
    changed.notify_all();
}

// `ended` also counts connections whose peer left before sending a full head.
bool FakeHttpServer::WaitForConnectionsEnded(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [this, count] { return ended >= count; });
}

// accept4 fails once the listener is shut down; the loop then ends if stopping and otherwise
// retries.
void FakeHttpServer::AcceptLoop() {
    for (;;) {
        const int fd = ::accept4(listener->Get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (Stopping()) {
                return;
            }
            continue;
        }
        auto connection = std::make_unique<Connection>(fd);
        std::lock_guard lock(mutex);
        // When stopping, the new connection is dropped here and its unique_ptr closes the socket.
        if (stopping) {
            return;
        }
        // Started under the lock; Serve cannot touch the shared state until this thread has pushed
        // the connection and released the mutex.
        connection->thread = std::thread(&FakeHttpServer::Serve, this, std::ref(*connection));
        connections.push_back(std::move(connection));
    }
}

void FakeHttpServer::Serve(Connection& connection) {
    const int fd = connection.socket.Get();
    // Each Send step leaves as its own segment, so pieces arrive as pieces.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    const std::string head = ReadRequestHead(fd);
    if (head.empty()) {
        CloseConnection(connection, false);
        return;
    }
    Reply reply;
    {
        std::lock_guard lock(mutex);
        // The reply is copied under the lock, so Answer may change the map while this connection
        // plays.
        const std::string target = RequestTarget(head);
        requested.push_back(target);
        const auto found = replies.find(target);
        // The default 404 body "not found" is exactly the 9 bytes its header announces.
        reply = found != replies.end()
                    ? found->second
                    : Reply{Send(Head(404, {"Content-Length: 9"}) + "not found")};
    }
    bool reset = false;
    // A Reset ends the script before any later step; a step that fails stops the rest.
    for (const Step& step : reply) {
        if (step.kind == Step::Kind::Reset) {
            reset = true;
            break;
        }
        if (!Play(connection, step)) {
            break;
        }
    }
    CloseConnection(connection, reset);
}

// True means the next step may run. A Stall returns false only when the server is stopping; an
// Endless step always returns false, since it ends only when sending fails or the server stops.
bool FakeHttpServer::Play(Connection& connection, const Step& step) {
    const int fd = connection.socket.Get();
    switch (step.kind) {
        case Step::Kind::Send:
            return SendAll(fd, step.bytes);
        case Step::Kind::Stall: {
            std::unique_lock lock(mutex);
            ++stalled;
            changed.notify_all();
            changed.wait(lock, [this] { return stallsReleased || stopping; });
            --stalled;
            return !stopping;
        }
        case Step::Kind::Endless: {
            const std::string block = RepeatedBlock(step.bytes);
            while (!Stopping() && SendAll(fd, block)) {
            }
            return false;
        }
        case Step::Kind::Reset:
            break;
    }
    return false;
}

// Closing under the mutex means the destructor finds each socket either open, to shut down, or
// already closed.
void FakeHttpServer::CloseConnection(Connection& connection, bool reset) {
    {
        std::lock_guard lock(mutex);
        if (reset) {
            // Closing with a zero linger time sends a reset instead of a FIN.
            const linger abort{1, 0};
            ::setsockopt(connection.socket.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        connection.socket.Close();
        ++ended;
    }
    changed.notify_all();
}

bool FakeHttpServer::Stopping() {
    std::lock_guard lock(mutex);
    return stopping;
}

}  // namespace plovermist::test
