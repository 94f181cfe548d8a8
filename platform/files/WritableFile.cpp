#include "platform/files/WritableFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/FileError.h"

namespace plovermist {

bool WritableFile::Open(const std::string& path) {
    fd.Close();
    int opened;
    do {
        opened = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    } while (opened < 0 && errno == EINTR);
    fd = FileDescriptor(opened);
    return fd.IsValid();
}

void WritableFile::Write(const char* data, std::size_t count) {
    if (!fd.IsValid()) {
        throw FileError("write: file is not open", EBADF);
    }
    while (count > 0) {
        const ssize_t written = ::write(fd.Get(), data, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            throw FileError(std::string("write: ") + std::strerror(error), error);
        }
        // A zero-byte write of a non-empty buffer makes no progress; treat it as a full disk
        // rather than spin.
        if (written == 0) {
            throw FileError("write: no progress", ENOSPC);
        }
        data += written;
        count -= static_cast<std::size_t>(written);
    }
}

void WritableFile::Close() {
    if (!fd.IsValid()) {
        return;
    }
    if (!fd.Close()) {
        const int error = errno;
        throw FileError(std::string("close: ") + std::strerror(error), error);
    }
}

}  // namespace plovermist
