#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/files/FileDescriptor.h"

namespace plovermist {

// A file opened for reading and writing, created or truncated to 0 (mode 0644 less the umask),
// close-on-exec. Stands for the transfer's temporary file.
//
// Writes are gathered in a buffer of kBufferSize bytes, allocated once, and written out when it
// is full and on Close: a transfer hands over 4096 bytes at a time, and a system call per block
// costs more than the copy. So bytes handed to Write are in the file only after Flush or Close;
// a failure to write them raises from whichever of Write, Flush and Close writes them.
class WritableFile {
public:
    static constexpr std::size_t kBufferSize = 128 * 1024;

    // Answers false (and leaves the object closed) when the file cannot be created or opened.
    bool Open(const std::string& path);
    bool IsOpen() const { return fd.IsValid(); }
    // Takes every byte or raises FileError (a short write, a full disk, a size limit).
    void Write(const char* data, std::size_t count);
    // Writes out what the buffer holds, or raises FileError.
    void Flush();
    // Flushes and closes; raises FileError when either fails. The object is closed either way.
    void Close();
    // Closes without writing what the buffer holds, for a file that is about to be deleted.
    void Discard();
    int Fd() const { return fd.Get(); }

private:
    void WriteOut(const char* data, std::size_t count);

    FileDescriptor fd;
    std::unique_ptr<char[]> buffer;  // kBufferSize bytes once the first file was opened
    std::size_t buffered = 0;        // bytes at the start of `buffer` not yet written out
};

}  // namespace plovermist
