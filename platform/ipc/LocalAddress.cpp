#include "platform/ipc/LocalAddress.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/ipc/IpcError.h"

namespace plovermist {

LocalAddress::LocalAddress(const std::filesystem::path& path) {
    const std::string& text = path.native();
    // The terminating zero must fit too, or the kernel would read a different, cut name.
    if (text.size() >= sizeof address.sun_path) {
        throw IpcError("socket path too long: " + text, ENAMETOOLONG);
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
}

}  // namespace plovermist
