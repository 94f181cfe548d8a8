/*
 * Signs a file in place. It opens the file read-write, refuses non-regular files and files that
 * already end in a parseable trailer, digests the whole present content under the given name with
 * SignedDigest, and appends the serialised trailer at the old end of file. If a write fails, the
 * append is cut back with ftruncate. The file is synced before the descriptor is closed, and every
 * failure raises SignatureError with the path in front of the reason.
 */
#include "platform/signature/FileSigner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/FileDescriptor.h"
#include "platform/signature/SignatureError.h"
#include "platform/signature/SignatureTrailer.h"
#include "platform/signature/SignedDigest.h"

namespace plovermist {
namespace {

// True only when the last kSize bytes read back completely and parse as a trailer. A file shorter
// than a trailer, or one whose read fails, counts as not signed.
bool EndsInTrailer(int fd, off_t size) {
    if (size < static_cast<off_t>(SignatureTrailer::kSize)) {
        return false;
    }
    SignatureTrailer::Bytes bytes{};
    const off_t at = size - static_cast<off_t>(SignatureTrailer::kSize);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::pread(fd, bytes.data() + filled, bytes.size() - filled,
                                    at + static_cast<off_t>(filled));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return SignatureTrailer::Parse(bytes).has_value();
}

[[noreturn]] void Fail(const std::string& path, const std::string& reason) {
    throw SignatureError(path + ": " + reason);
}

}  // namespace

void FileSigner::Sign(const SigningKey& key, const std::string& path, std::string_view signedName) {
    if (!SignatureTrailer::IsValidName(signedName)) {
        Fail(path, "the signed name must be 1 to 255 bytes");
    }
    FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    struct stat info;
    if (!fd.IsValid() || ::fstat(fd.Get(), &info) != 0) {
        Fail(path, std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        Fail(path, "not a regular file");
    }
    if (EndsInTrailer(fd.Get(), info.st_size)) {
        Fail(path, "already signed");
    }
    SignedDigest digest;
    // The payload is the file's size as fstat saw it. The trailer is written at exactly that
    // offset, so the signed bytes are the ones directly before it.
    if (!digest.Compute(fd.Get(), static_cast<std::uint64_t>(info.st_size), signedName)) {
        Fail(path, "cannot be read");
    }
    const SignatureTrailer trailer(signedName, key.Public(), digest.Sign(key));
    const SignatureTrailer::Bytes bytes = trailer.Serialise();

    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t put = ::pwrite(fd.Get(), bytes.data() + written, bytes.size() - written,
                                     info.st_size + static_cast<off_t>(written));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            // pwrite returning 0 sets no errno, so ENOSPC is reported in that case.
            const int error = put < 0 ? errno : ENOSPC;
            // A partial trailer would leave a file that is neither signed nor the original.
            if (::ftruncate(fd.Get(), info.st_size) != 0) {
                Fail(path, std::string(std::strerror(error)) + "; the partial signature remains");
            }
            Fail(path, std::strerror(error));
        }
        written += static_cast<std::size_t>(put);
    }
    // The trailer is synced before the descriptor is closed, and a failing Close is reported as
    // well, so a normal return means both steps succeeded.
    if (::fsync(fd.Get()) != 0 || !fd.Close()) {
        Fail(path, std::strerror(errno));
    }
}

}  // namespace plovermist
