#pragma once

#include <stdexcept>
#include <string>

namespace plovermist {

// A failed local-socket operation; carries the errno it failed with. EADDRINUSE means that
// another live server already answers on the socket.
class IpcError : public std::runtime_error {
public:
    IpcError(const std::string& what, int error) : std::runtime_error(what), error(error) {}

    int Errno() const { return error; }

private:
    int error;
};

}  // namespace plovermist
