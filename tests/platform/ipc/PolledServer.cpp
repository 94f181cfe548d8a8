/*
 * Runs a MessageServer under poll(): the server reports through a callback which descriptors to
 * watch and for what, PumpOnce polls exactly those plus a wake pipe and passes each ready one back
 * through OnReady, and the handler callback records every request under a mutex before computing
 * its answer. Pumping runs either on the caller's thread or on the thread Start creates, which
 * loops until Stop writes to the wake pipe.
 */
#include "PolledServer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <stdexcept>

namespace plovermist::test {

PolledServer::PolledServer(const std::filesystem::path& directory, Answer answerWith)
    : answer(answerWith ? std::move(answerWith) : [](const Message& message) {
          // With no function given, the answer is the message number, so message 7 answers 7.
          return static_cast<std::int32_t>(message.message);
      }) {
    int fds[2];
    // The pipe's read end is placed last in every poll set, so Stop can cut short a ten-second
    // wait.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    wakeRead = FileDescriptor(fds[0]);
    wakeWrite = FileDescriptor(fds[1]);
    server = std::make_unique<MessageServer>(
        directory,
        [this](const Message& message) {
            {
                // Received may read the list from the test thread while the pump thread appends to
                // it.
                std::lock_guard guard(mutex);
                received.push_back(message);
            }
            return answer(message);
        },
        [this](int fd, MessageServer::Interest interest) {
            if (interest == MessageServer::Interest::None) {
                watched.erase(fd);
            } else {
                watched[fd] = interest;
            }
        });
}

PolledServer::~PolledServer() {
    Stop();
}

void PolledServer::PumpOnce(std::chrono::milliseconds limit) {
    std::vector<pollfd> entries;
    for (const auto& [fd, interest] : watched) {
        entries.push_back(
            {fd, static_cast<short>(interest == MessageServer::Interest::Read ? POLLIN : POLLOUT),
             0});
    }
    entries.push_back({wakeRead.Get(), POLLIN, 0});
    // A timeout (0) or an error (-1) ends the round without any OnReady call.
    if (::poll(entries.data(), entries.size(), static_cast<int>(limit.count())) <= 0) {
        return;
    }
    // Stopping at i + 1 leaves out the wake pipe, which is always the last entry.
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
        // A descriptor closed by an earlier OnReady of this round is no longer watched.
        if (entries[i].revents != 0 && watched.contains(entries[i].fd)) {
            server->OnReady(entries[i].fd);
        }
    }
    // The wake byte is never read, so once written every later poll sees it ready and `stopping`
    // stays set.
    if (entries.back().revents != 0) {
        stopping = true;
    }
}

bool PolledServer::PumpUntil(const std::function<bool()>& condition,
                             std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // Short rounds let the condition be rechecked often; the loop can still overshoot `limit`
        // by one round.
        PumpOnce(std::chrono::milliseconds(10));
    }
    return true;
}

void PolledServer::Start() {
    pump = std::thread([this] {
        while (!stopping) {
            PumpOnce(std::chrono::seconds(10));
        }
    });
}

void PolledServer::Stop() {
    // Without Start there is no thread to wake or join, as in tests that pump on their own thread.
    if (pump.joinable()) {
        const char byte = 0;
        [[maybe_unused]] const auto wrote = ::write(wakeWrite.Get(), &byte, 1);
        pump.join();
    }
}

std::vector<Message> PolledServer::Received() const {
    std::lock_guard guard(mutex);
    return received;
}

MessageServer::Interest PolledServer::InterestOf(int fd) const {
    const auto it = watched.find(fd);
    return it == watched.end() ? MessageServer::Interest::None : it->second;
}

}  // namespace plovermist::test
