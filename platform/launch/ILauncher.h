#pragma once

#include <string>

namespace plovermist {

// Opens a finished file the way the desktop would, without waiting for it. Results are ignored,
// so nothing is answered and nothing raises.
class ILauncher {
public:
    virtual ~ILauncher() = default;

    // `fd` is the open file whose bytes were verified; whatever is started runs exactly those
    // bytes, even if `path` has been replaced since. A program gets the one argument `argument`.
    virtual void Open(int fd, const std::string& path, const std::string& argument) = 0;
};

}  // namespace plovermist
