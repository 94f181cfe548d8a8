#pragma once

namespace plovermist {

// Owns one POSIX file descriptor; closes it when destroyed. Movable, not copyable.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return fd; }
    bool IsValid() const { return fd >= 0; }
    // Closes now; answers false (and keeps errno) when close reports a failure.
    bool Close();
    int Release();

private:
    int fd = -1;
};

}  // namespace plovermist
