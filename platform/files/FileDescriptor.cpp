#include "platform/files/FileDescriptor.h"

#include <unistd.h>

#include <utility>

namespace plovermist {

FileDescriptor::~FileDescriptor() {
    Close();
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : fd(other.Release()) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        Close();
        fd = other.Release();
    }
    return *this;
}

bool FileDescriptor::Close() {
    if (fd < 0) {
        return true;
    }
    // Linux releases the descriptor even when close fails (EINTR included), so it is never
    // retried: a retry could close a descriptor another thread has just been given.
    const int result = ::close(std::exchange(fd, -1));
    return result == 0;
}

int FileDescriptor::Release() {
    return std::exchange(fd, -1);
}

}  // namespace plovermist
