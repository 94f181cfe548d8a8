#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/files/FileDescriptor.h"

namespace plovermist::test {

// A client socket that sends exactly the bytes a test gives it, whole frames or not, and
// reads without blocking, so that one test thread can play a peer and pump the server.
class RawPeer {
public:
    explicit RawPeer(const std::filesystem::path& socketPath);

    // Writes as much as the socket takes now; answers how much that was.
    std::size_t Write(const std::vector<std::uint8_t>& bytes);
    // What has arrived, without waiting.
    std::vector<std::uint8_t> ReadAvailable();
    // True once the server has closed its end (end of stream, or a reset).
    bool SeesClosed();
    void Close() { socket.Close(); }
    int Fd() const { return socket.Get(); }

private:
    FileDescriptor socket;
    bool closed = false;
};

// The request header and data on the wire, as written by hand for tests of malformed input.
std::vector<std::uint8_t> Frame(std::uint32_t message, std::uint32_t wParam, std::uint32_t dwData,
                                std::uint32_t cbData, const std::vector<std::uint8_t>& data);

}  // namespace plovermist::test
