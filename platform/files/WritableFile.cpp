/*
 * Gathers writes to one descriptor in a buffer and pushes them out through a loop that retries
 * interrupted and partial writes. Open allocates the buffer once and reuses it for later files.
 * Write flushes before the buffer would overflow and sends large blocks straight through. Close
 * flushes, then closes.
 */
#include "platform/files/WritableFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/FileError.h"

namespace plovermist {

bool WritableFile::Open(const std::string& path) {
    // Discarding first means a reopen drops a previous file's unwritten bytes rather than writing
    // them out.
    Discard();
    if (!buffer) {
        buffer = std::make_unique<char[]>(kBufferSize);
    }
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
    // Flushes before the copy would overflow: with 100 KiB buffered, a 40 KiB block first sends
    // out the 100 KiB.
    if (buffered + count > kBufferSize) {
        Flush();
    }
    // A block of at least kBufferSize bytes goes straight out; the flush above has emptied the
    // buffer, so the byte order is kept.
    if (count >= kBufferSize) {
        WriteOut(data, count);
        return;
    }
    std::memcpy(buffer.get() + buffered, data, count);
    buffered += count;
}

void WritableFile::Flush() {
    if (!fd.IsValid()) {
        throw FileError("write: file is not open", EBADF);
    }
    const std::size_t count = buffered;
    buffered = 0;  // a failed write is not tried again
    WriteOut(buffer.get(), count);
}

void WritableFile::WriteOut(const char* data, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(fd.Get(), data, count);
        // An interrupted write is retried; a partial write advances the pointer and loops for the
        // rest.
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
    try {
        Flush();
    } catch (const FileError&) {
        // The close result is ignored here, so the flush's error is the one raised.
        fd.Close();
        throw;
    }
    if (!fd.Close()) {
        // errno is read at once, before strerror and the string building can change it.
        const int error = errno;
        throw FileError(std::string("close: ") + std::strerror(error), error);
    }
}

void WritableFile::Discard() {
    // The count is reset so the next Open starts with an empty buffer; a close failure is ignored.
    buffered = 0;
    fd.Close();
}

}  // namespace plovermist
