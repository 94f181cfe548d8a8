#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <filesystem>

namespace plovermist {

// The Unix socket address of a path in the file system.
class LocalAddress {
public:
    // Raises IpcError (ENAMETOOLONG) when the path does not fit a socket address.
    explicit LocalAddress(const std::filesystem::path& path);

    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&address); }
    socklen_t Size() const { return sizeof address; }

private:
    sockaddr_un address{};
};

}  // namespace plovermist
