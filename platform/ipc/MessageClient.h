#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "platform/files/FileDescriptor.h"

namespace plovermist {

// The sending end of the local message socket, as a game client uses it: connect to the
// updater listening in a runtime directory, send requests one at a time and wait for each
// answer. Blocking, with time limits.
class MessageClient {
public:
    // Talks to the socket MessageServer::SocketPathIn(directory). Connects lazily.
    explicit MessageClient(const std::filesystem::path& directory);

    // Connects unless already connected. False when no updater listens there (no socket, a
    // dead one, or none accepting within `timeout`). Raises IpcError only when the socket path
    // is unusable (too long) or no socket can be made.
    bool Connect(std::chrono::milliseconds timeout);
    bool IsConnected() const { return socket.IsValid(); }

    // Sends one request (connecting first when needed, with `timeout`) and waits for its
    // answer, up to `timeout` if one is given, otherwise as long as the updater lives: a modal
    // dialog opened by the request holds the answer back for as long as it is open. Nothing
    // when no updater listens, or the updater closed the connection or stayed silent; the
    // connection is then dropped. Raises IpcError (EMSGSIZE) for data over kMaxMessageData.
    std::optional<std::int32_t> Send(
        std::uint32_t message, std::uint32_t wParam, std::uint32_t dwData,
        std::span<const std::uint8_t> data,
        std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    void Disconnect() { socket.Close(); }

private:
    std::filesystem::path path;
    FileDescriptor socket;
};

}  // namespace plovermist
