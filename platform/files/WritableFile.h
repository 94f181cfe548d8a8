#pragma once

#include <cstddef>
#include <string>

#include "platform/files/FileDescriptor.h"

namespace plovermist {

// A file opened for reading and writing, created or truncated to 0 (mode 0644 less the umask),
// close-on-exec. Stands for the transfer's temporary file.
class WritableFile {
public:
    // Answers false (and leaves the object closed) when the file cannot be created or opened.
    bool Open(const std::string& path);
    bool IsOpen() const { return fd.IsValid(); }
    // Writes every byte or raises FileError (a short write, a full disk, a size limit).
    void Write(const char* data, std::size_t count);
    // Raises FileError when closing reports a failure; the object is closed either way.
    void Close();
    int Fd() const { return fd.Get(); }

private:
    FileDescriptor fd;
};

}  // namespace plovermist
