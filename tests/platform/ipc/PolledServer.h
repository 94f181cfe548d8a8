#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/files/FileDescriptor.h"
#include "platform/ipc/Message.h"
#include "platform/ipc/MessageServer.h"

namespace plovermist::test {

// A MessageServer driven by poll(), as the window's event loop drives it with socket
// notifiers. Either the test pumps it (PumpOnce, PumpUntil) on its own thread, or Start runs
// the pump on a thread of its own until Stop or destruction. Every request is recorded; the
// answer comes from the given function (by default the message number).
class PolledServer {
public:
    using Answer = std::function<std::int32_t(const Message&)>;

    explicit PolledServer(const std::filesystem::path& directory, Answer answer = {});
    ~PolledServer();
    PolledServer(const PolledServer&) = delete;
    PolledServer& operator=(const PolledServer&) = delete;

    // One poll of every watched descriptor, waiting up to `limit`, and OnReady for each ready
    // one. Only while no pump thread runs.
    void PumpOnce(std::chrono::milliseconds limit = std::chrono::milliseconds(100));
    // Pumps until `condition` holds; false when it did not within `limit`.
    bool PumpUntil(const std::function<bool()>& condition,
                   std::chrono::milliseconds limit = std::chrono::seconds(10));

    void Start();
    void Stop();

    // Requests handled so far, in order. Safe while the pump thread runs.
    std::vector<Message> Received() const;
    // What the server last asked to watch `fd` for. Only while no pump thread runs.
    MessageServer::Interest InterestOf(int fd) const;
    MessageServer& Server() { return *server; }

private:
    Answer answer;
    mutable std::mutex mutex;
    std::vector<Message> received;  // guarded by `mutex`
    std::map<int, MessageServer::Interest> watched;
    // Written to wake the pump thread's poll for Stop.
    FileDescriptor wakeRead;
    FileDescriptor wakeWrite;
    bool stopping = false;  // touched only by the pump thread after Start, and by Stop
    std::unique_ptr<MessageServer> server;
    std::thread pump;
};

}  // namespace plovermist::test
