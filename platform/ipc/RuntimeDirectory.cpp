/*
 * Finds the directory for the message socket and instance lock, and refuses it unless it is
 * private to the effective user. Locate prefers XDG_RUNTIME_DIR. Otherwise it creates or reuses a
 * fallback under /tmp named after the uid. Either path goes through Check, which raises IpcError
 * with a distinct errno for each reason.
 */
#include "platform/ipc/RuntimeDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/ipc/IpcError.h"

namespace plovermist {

std::filesystem::path RuntimeDirectory::Locate() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg != nullptr && *xdg != '\0') {
        Check(xdg);
        return xdg;
    }
    // For effective uid 1000 this is /tmp/plovermist-1000.
    const std::filesystem::path fallback = "/tmp/plovermist-" + std::to_string(::geteuid());
    // An existing entry is never adopted on trust: Check below refuses a link, a foreign
    // directory or one that others can enter.
    if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) {
        throw IpcError("cannot create " + fallback.string(), errno);
    }
    Check(fallback);
    return fallback;
}

void RuntimeDirectory::Check(const std::filesystem::path& directory) {
    struct stat info;
    // lstat, not stat, so a symbolic link is examined as itself rather than followed.
    if (::lstat(directory.c_str(), &info) != 0) {
        throw IpcError("runtime directory " + directory.string() + " is not usable", errno);
    }
    if (S_ISLNK(info.st_mode)) {
        throw IpcError("runtime directory " + directory.string() + " is a symbolic link", ELOOP);
    }
    if (!S_ISDIR(info.st_mode)) {
        throw IpcError("runtime directory " + directory.string() + " is not a directory", ENOTDIR);
    }
    if (info.st_uid != ::geteuid()) {
        throw IpcError("runtime directory " + directory.string() + " belongs to another user",
                       EPERM);
    }
    // Any group or other permission bit fails: mode 0750 is refused, while 0700 passes.
    if ((info.st_mode & 077) != 0) {
        throw IpcError("runtime directory " + directory.string() + " is open to other users",
                       EPERM);
    }
}

}  // namespace plovermist
