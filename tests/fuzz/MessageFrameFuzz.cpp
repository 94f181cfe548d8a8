// Fuzzes the message endpoint's frame reader: a real MessageServer in a private directory, fed
// the fuzz bytes by a connected peer in pieces of varying size, driven by poll and OnReady as the
// window's event loop drives it. The Handler must see exactly the whole frames of the input, in
// order, up to the first frame over the limit or cut short, and the server must end the
// connection once the peer has sent everything and shut its side.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "platform/files/FileDescriptor.h"
#include "platform/ipc/Message.h"
#include "platform/ipc/MessageServer.h"
#include "tests/fuzz/FuzzDirectory.h"

namespace {

using namespace plovermist;

// The server and what its Handler and Watcher saw, for the whole run.
struct Setup {
    Setup()
        : server(
              directory.Path(),
              [this](const Message& message) {
                  received.push_back(message);
                  return static_cast<std::int32_t>(received.size());
              },
              [this](int fd, MessageServer::Interest interest) {
                  if (interest == MessageServer::Interest::None) {
                      watched.erase(fd);
                  } else {
                      watched[fd] = interest;
                  }
              }) {}

    fuzz::FuzzDirectory directory{"plovermist-fuzz-frames"};
    std::vector<Message> received;
    std::map<int, MessageServer::Interest> watched;
    MessageServer server;
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

std::uint32_t U32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// The frames a correct reader hands on from these bytes.
std::vector<Message> WholeFrames(const std::uint8_t* data, std::size_t size) {
    std::vector<Message> frames;
    std::size_t at = 0;
    while (size - at >= kRequestHeaderSize) {
        const std::uint32_t length = U32(data + at + 12);
        if (length > kMaxMessageData || size - at - kRequestHeaderSize < length) {
            break;
        }
        Message message;
        message.message = U32(data + at);
        message.wParam = U32(data + at + 4);
        message.dwData = U32(data + at + 8);
        message.data.assign(data + at + kRequestHeaderSize,
                            data + at + kRequestHeaderSize + length);
        frames.push_back(std::move(message));
        at += kRequestHeaderSize + length;
    }
    return frames;
}

// One round of the owner's loop: every watched descriptor that is ready gets OnReady.
void Pump(Setup& setup) {
    std::vector<pollfd> fds;
    for (const auto& [fd, interest] : setup.watched) {
        fds.push_back(
            {fd, static_cast<short>(interest == MessageServer::Interest::Read ? POLLIN : POLLOUT),
             0});
    }
    if (::poll(fds.data(), fds.size(), 0) <= 0) {
        return;
    }
    for (const pollfd& ready : fds) {
        if (ready.revents != 0) {
            setup.server.OnReady(ready.fd);
        }
    }
}

FileDescriptor ConnectPeer(const Setup& setup) {
    FileDescriptor peer(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = setup.server.SocketPath().string();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (!peer.IsValid() ||
        ::connect(peer.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::abort();
    }
    return peer;
}

void DrainAnswers(int peer) {
    std::uint8_t answers[4096];
    while (::recv(peer, answers, sizeof answers, MSG_DONTWAIT) > 0) {
    }
}

bool Same(const Message& a, const Message& b) {
    return a.message == b.message && a.wParam == b.wParam && a.dwData == b.dwData &&
           a.data == b.data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Setup& setup = TheSetup();
    setup.received.clear();
    FileDescriptor peer = ConnectPeer(setup);

    // Piece sizes vary with the input, so that a frame's header and data arrive split in
    // different places.
    std::size_t sent = 0;
    std::size_t piece = 1 + (size == 0 ? 0 : data[0] % 61);
    int idle = 0;
    while (sent < size && idle < 10000) {
        const std::size_t want = std::min(piece, size - sent);
        const ssize_t wrote = ::send(peer.Get(), data + sent, want, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (wrote > 0) {
            sent += static_cast<std::size_t>(wrote);
            piece = piece * 7 % 4093 + 1;
            idle = 0;
        } else if (wrote < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            break;  // the server ended the connection: an over-limit frame
        } else {
            ++idle;
        }
        Pump(setup);
        DrainAnswers(peer.Get());
    }
    ::shutdown(peer.Get(), SHUT_WR);
    for (int round = 0; round < 100000 && setup.server.ConnectionCount() > 0; ++round) {
        Pump(setup);
        DrainAnswers(peer.Get());
    }
    if (setup.server.ConnectionCount() != 0) {
        std::abort();  // a peer that has sent everything and gone must not be held
    }

    const std::vector<Message> expected = WholeFrames(data, size);
    if (setup.received.size() != expected.size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (!Same(setup.received[i], expected[i])) {
            std::abort();
        }
    }
    return 0;
}
