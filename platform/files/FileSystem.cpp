/*
 * Thin wrappers over POSIX file calls. Most report failure through their result; RemoveFile alone
 * raises, with FileError carrying errno. The two directory queries grow their buffer until the
 * answer fits.
 */
#include "platform/files/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/files/FileError.h"

namespace plovermist {

void FileSystem::CreateDirectory(const std::string& path) {
    ::mkdir(path.c_str(), 0755);
}

bool FileSystem::DeleteFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

void FileSystem::RemoveFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0) {
        // errno is saved before strerror and the string building, which may change it.
        const int error = errno;
        throw FileError(path + ": " + std::strerror(error), error);
    }
}

bool FileSystem::ReplaceFile(const std::string& from, const std::string& to) {
    // rename replaces an existing `to` in one step; across file systems it fails with EXDEV
    // instead of copying.
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool FileSystem::Exists(const std::string& path) {
    struct stat info;
    // lstat does not follow a final link, so a link pointing nowhere still counts as existing.
    return ::lstat(path.c_str(), &info) == 0;
}

std::optional<std::string> FileSystem::CurrentDirectory() {
    std::vector<char> buffer(256);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            return std::string(buffer.data());
        }
        // Only ERANGE means the buffer was too small; doubling from 256 stops after the try at 1
        // MiB (1 << 20), the twelfth doubling.
        if (errno != ERANGE || buffer.size() >= (1u << 20)) {
            return std::nullopt;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string FileSystem::ExecutableDirectory() {
    std::vector<char> buffer(256);
    for (;;) {
        // readlink writes no terminator and cuts silently, so a length equal to the buffer size
        // may be a cut path.
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            // Without /proc the executable cannot be found; the current directory stands in.
            return "./";
        }
        if (static_cast<std::size_t>(length) < buffer.size()) {
            std::string path(buffer.data(), static_cast<std::size_t>(length));
            const auto slash = path.rfind('/');
            // Keeps the trailing slash: /usr/bin/app gives /usr/bin/.
            return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
        }
        // The link may have been cut to fit; ask again with room to spare.
        buffer.resize(buffer.size() * 2);
    }
}

FileDescriptor FileSystem::OpenReadOnly(const std::string& path) {
    int opened;
    do {
        // Retried only on EINTR; any other failure gives a FileDescriptor holding -1.
        opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (opened < 0 && errno == EINTR);
    return FileDescriptor(opened);
}

}  // namespace plovermist
