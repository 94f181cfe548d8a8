#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace plovermist::test {

// An HTTP/1.1 server on 127.0.0.1 inside the test process, for answers that a real server does
// not give on demand: cut short, reset, stalled, endless. Each connection is read up to the end
// of its request head, the path is recorded, the reply scripted for that path is played step by
// step, and the connection is closed. Paths without a reply get a 404. One thread accepts, one
// thread serves each connection; the destructor releases stalls, wakes blocked sends and joins
// them all.
class FakeHttpServer {
public:
    // One thing the server does on a connection.
    struct Step {
        enum class Kind {
            Send,     // send `bytes` once
            Stall,    // send nothing until ReleaseStalls or the server stops
            Endless,  // send `bytes` again and again until the peer goes or the server stops
            Reset,    // abort the connection so that the peer sees a reset
        };
        Kind kind;
        std::string bytes;
    };
    using Reply = std::vector<Step>;

    static Step Send(std::string bytes) { return {Step::Kind::Send, std::move(bytes)}; }
    static Step Stall() { return {Step::Kind::Stall, {}}; }
    static Step Endless(std::string bytes) { return {Step::Kind::Endless, std::move(bytes)}; }
    static Step Reset() { return {Step::Kind::Reset, {}}; }

    // A status line, the given header lines (without line ends), "Connection: close" and the
    // blank line.
    static std::string Head(int status, const std::vector<std::string>& headers = {});
    // One chunk of a chunked body; an empty `data` makes the last chunk.
    static std::string Chunk(std::string_view data);
    // A 200 answer with its Content-Length, sent in one piece.
    static Reply Ok(const std::string& body);
    static Reply Redirect(const std::string& location, int status = 302);

    // Listens on a port of the system's choosing. Raises std::system_error when it cannot.
    FakeHttpServer();
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    // What later requests for `path` (the request target, query included) are answered.
    void Answer(const std::string& path, Reply reply);

    std::uint16_t Port() const { return port; }
    // "http://127.0.0.1:<port>" followed by `path`, which starts with '/'.
    std::string Url(const std::string& path) const;

    // The request targets in the order they arrived.
    std::vector<std::string> RequestedPaths() const;
    // Waits until a connection sits in a Stall step; false when none did within `limit`.
    bool WaitForStall(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Ends every Stall, now and later.
    void ReleaseStalls();
    // Waits until `count` connections have been served to their end (or lost their peer).
    bool WaitForConnectionsEnded(std::size_t count,
                                 std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    class Socket;
    struct Connection;

    void AcceptLoop();
    void Serve(Connection& connection);
    bool Play(Connection& connection, const Step& step);
    void CloseConnection(Connection& connection, bool reset);
    bool Stopping();

    // The listening socket; shut down (not closed) to wake the accepting thread.
    std::unique_ptr<Socket> listener;
    std::uint16_t port = 0;

    mutable std::mutex mutex;
    std::condition_variable changed;
    // Everything below is guarded by `mutex`.
    // Replies by path.
    std::map<std::string, Reply> replies;
    // Request targets in arrival order.
    std::vector<std::string> requested;
    // Every accepted connection, open or done, until the destructor joins its thread. A
    // connection's socket is closed only under `mutex`, so that stopping never shuts down a
    // descriptor number that has been reused.
    std::vector<std::unique_ptr<Connection>> connections;
    // Connections sitting in a Stall step now.
    std::size_t stalled = 0;
    // Connections whose thread has finished with them.
    std::size_t ended = 0;
    bool stallsReleased = false;
    bool stopping = false;

    // Started last, joined first.
    std::thread acceptor;
};

}  // namespace plovermist::test
