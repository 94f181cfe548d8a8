#include "platform/ipc/MessageClient.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "platform/ipc/IpcError.h"
#include "platform/ipc/LocalAddress.h"
#include "platform/ipc/Message.h"
#include "platform/ipc/MessageCodec.h"
#include "platform/ipc/MessageServer.h"

namespace plovermist {
namespace {

using Clock = std::chrono::steady_clock;

// Waits until `fd` is ready for `events` or the deadline passes (no deadline: forever). False
// on time-out; errors and hang-ups count as ready, so that the following call reports them.
bool WaitFor(int fd, short events, std::optional<Clock::time_point> deadline) {
    for (;;) {
        int wait = -1;
        if (deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) {
                return false;
            }
            wait = static_cast<int>(std::min<long long>(left, 1 << 30));
        }
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, wait);
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return true;
        }
    }
}

std::optional<Clock::time_point> DeadlineAfter(std::optional<std::chrono::milliseconds> limit) {
    if (!limit) {
        return std::nullopt;
    }
    return Clock::now() + *limit;
}

}  // namespace

MessageClient::MessageClient(const std::filesystem::path& directory)
    : path(MessageServer::SocketPathIn(directory)) {}

bool MessageClient::Connect(std::chrono::milliseconds timeout) {
    if (socket.IsValid()) {
        return true;
    }
    const LocalAddress address(path);
    FileDescriptor candidate(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!candidate.IsValid()) {
        throw IpcError("cannot make a socket", errno);
    }
    const auto deadline = Clock::now() + timeout;
    // A Unix socket connects at once or not at all; EAGAIN means the updater's backlog is full
    // for now, so try again until the time is up.
    while (::connect(candidate.Get(), address.Get(), address.Size()) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN || Clock::now() >= deadline) {
            return false;
        }
        WaitFor(candidate.Get(), POLLOUT, Clock::now() + std::chrono::milliseconds(10));
    }
    socket = std::move(candidate);
    return true;
}

std::optional<std::int32_t> MessageClient::Send(std::uint32_t message, std::uint32_t wParam,
                                                std::uint32_t dwData,
                                                std::span<const std::uint8_t> data,
                                                std::optional<std::chrono::milliseconds> timeout) {
    const std::vector<std::uint8_t> request =
        MessageCodec::EncodeRequest(message, wParam, dwData, data);
    if (!Connect(timeout.value_or(std::chrono::seconds(5)))) {
        return std::nullopt;
    }
    const auto deadline = DeadlineAfter(timeout);
    const int fd = socket.Get();

    std::size_t written = 0;
    while (written < request.size()) {
        const ssize_t sent = ::send(fd, request.data() + written, request.size() - written,
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            written += static_cast<std::size_t>(sent);
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
                   WaitFor(fd, POLLOUT, deadline)) {
            continue;
        } else {
            socket.Close();
            return std::nullopt;
        }
    }

    std::array<std::uint8_t, kAnswerSize> answer{};
    std::size_t received = 0;
    while (received < answer.size()) {
        const ssize_t got =
            ::recv(fd, answer.data() + received, answer.size() - received, MSG_DONTWAIT);
        if (got > 0) {
            received += static_cast<std::size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
                   WaitFor(fd, POLLIN, deadline)) {
            continue;
        } else {
            // Closed by the updater, failed, or no answer in time: the stream's position is
            // lost, so the connection cannot carry another request.
            socket.Close();
            return std::nullopt;
        }
    }
    return MessageCodec::DecodeAnswer(answer);
}

}  // namespace plovermist
