#include "platform/instance/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/instance/InstanceError.h"

namespace plovermist {

std::optional<InstanceLock> InstanceLock::TryTake(const std::filesystem::path& directory) {
    const std::filesystem::path path = directory / kFileName;
    // O_NOFOLLOW: a link planted under the name must not make us create or lock another file.
    FileDescriptor file(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
    if (!file.IsValid()) {
        throw InstanceError("cannot open " + path.string(), errno);
    }
    int result;
    do {
        result = ::flock(file.Get(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        if (errno == EWOULDBLOCK) {
            return std::nullopt;
        }
        throw InstanceError("cannot lock " + path.string(), errno);
    }
    return InstanceLock(std::move(file));
}

}  // namespace plovermist
