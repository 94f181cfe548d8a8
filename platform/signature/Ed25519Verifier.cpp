/*
 * Verifies a file by reading its last SignatureTrailer::kSize bytes as a trailer. It then checks
 * the trailer's name against the requested one and its publisher key against the trust directory.
 * Last, it hashes everything before the trailer through SignedDigest and checks the signature.
 * Each step answers false rather than raising, and Verify also turns any exception thrown by
 * deeper calls into false.
 */
#include "platform/signature/Ed25519Verifier.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/signature/SignatureTrailer.h"
#include "platform/signature/SignedDigest.h"
#include "platform/signature/TrustStore.h"

namespace plovermist {
namespace {

// Fills `count` bytes starting at `offset` with pread, retrying on EINTR and resuming after short
// reads. It answers false on an error or when the file ends first, so a truncated trailer is never
// parsed.
bool ReadExactly(int fd, unsigned char* into, std::size_t count, off_t offset) {
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t got =
            ::pread(fd, into + filled, count - filled, offset + static_cast<off_t>(filled));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

bool VerifyOrFail(int fd, std::string_view signedName, const std::string& trustDirectory) {
    if (!SignatureTrailer::IsValidName(signedName)) {
        return false;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size < static_cast<off_t>(SignatureTrailer::kSize)) {
        return false;
    }
    // The trailer is the last kSize bytes, and everything before trailerAt is the payload handed
    // to Compute: a 1000-byte file has a 632-byte payload.
    const off_t trailerAt = info.st_size - static_cast<off_t>(SignatureTrailer::kSize);
    SignatureTrailer::Bytes bytes{};
    if (!ReadExactly(fd, bytes.data(), bytes.size(), trailerAt)) {
        return false;
    }
    const auto trailer = SignatureTrailer::Parse(bytes);
    // The name is checked before the costly work: a file served under another name than the one
    // it was signed for is refused, whatever its signature.
    if (!trailer || trailer->Name() != signedName) {
        return false;
    }
    if (!TrustStore::Load(trustDirectory).Contains(trailer->Publisher())) {
        return false;
    }
    SignedDigest digest;
    return digest.Compute(fd, static_cast<std::uint64_t>(trailerAt), signedName) &&
           digest.Verify(trailer->SignatureBytes(), trailer->Publisher());
}

}  // namespace

Ed25519Verifier::Ed25519Verifier() : trustDirectory(TrustStore::DefaultDirectory()) {}

Ed25519Verifier::Ed25519Verifier(std::string trustDirectory)
    : trustDirectory(std::move(trustDirectory)) {}

bool Ed25519Verifier::Verify(int fd, std::string_view signedName) {
    // Anything thrown below, such as an allocation failure while loading the trust store, becomes
    // false, which keeps the interface's promise never to raise.
    try {
        return VerifyOrFail(fd, signedName, trustDirectory);
    } catch (...) {
        return false;
    }
}

}  // namespace plovermist
