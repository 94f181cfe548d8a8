/*
 * Plays a client on a non-blocking Unix stream socket: Write sends whatever the kernel takes right
 * now, ReadAvailable drains everything queued and notes an end of stream or an error as closed,
 * and Frame lays out a request by hand.
 */
#include "RawPeer.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace plovermist::test {

RawPeer::RawPeer(const std::filesystem::path& socketPath)
    : socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("connect failed: " + std::string(std::strerror(errno)));
    }
}

std::size_t RawPeer::Write(const std::vector<std::uint8_t>& bytes) {
    // MSG_NOSIGNAL turns a write to a closed server into an error return instead of SIGPIPE;
    // errors and a full buffer both report 0.
    const ssize_t sent = ::send(socket.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    return sent > 0 ? static_cast<std::size_t>(sent) : 0;
}

std::vector<std::uint8_t> RawPeer::ReadAvailable() {
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t got = ::recv(socket.Get(), buffer, sizeof buffer, 0);
        if (got > 0) {
            bytes.insert(bytes.end(), buffer, buffer + got);
            continue;
        }
        // Zero bytes means end of stream; any error other than EAGAIN or EINTR, such as a reset,
        // also counts as closed.
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            closed = true;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return bytes;
    }
}

bool RawPeer::SeesClosed() {
    ReadAvailable();
    return closed;
}

std::vector<std::uint8_t> Frame(std::uint32_t message, std::uint32_t wParam, std::uint32_t dwData,
                                std::uint32_t cbData, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> bytes;
    for (const std::uint32_t field : {message, wParam, dwData, cbData}) {
        for (int i = 0; i < 4; ++i) {
            // Each field goes out little-endian: Frame(7, 0, 0, 0, {}) starts 07 00 00 00 and is
            // followed by twelve zero bytes.
            bytes.push_back(static_cast<std::uint8_t>(field >> (8 * i)));
        }
    }
    // The data is appended as given and never checked against cbData, so a test can announce more
    // than it sends.
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

}  // namespace plovermist::test
