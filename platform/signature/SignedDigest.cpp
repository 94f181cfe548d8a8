/*
 * Builds the Ed25519ph prehash state that a file signature covers, and finishes copies of it
 * either into a new signature or into a check of one. Compute must have answered true before
 * Verify or Sign is used. The stored state is never finished in place, so it can be finished any
 * number of times.
 */
#include "platform/signature/SignedDigest.h"

#include <unistd.h>

#include <cerrno>
#include <memory>

namespace plovermist {
namespace {

// sizeof counts the terminating zero, so the hash sees the domain string followed by one zero
// byte.
constexpr unsigned char kDomain[] = "plovermist-file-signature-v1";  // its zero byte included
constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

bool SignedDigest::Compute(int fd, std::uint64_t payloadLength, std::string_view name) {
    if (sodium_init() < 0 || !SignatureTrailer::IsValidName(name)) {
        return false;
    }
    crypto_sign_ed25519ph_init(&state);
    crypto_sign_ed25519ph_update(&state, kDomain, sizeof kDomain);

    const auto chunk = std::make_unique<unsigned char[]>(kChunk);
    std::uint64_t offset = 0;
    // Each pass reads at most kChunk bytes. A short read just advances offset, and reaching end of
    // file before payloadLength answers false.
    while (offset < payloadLength) {
        const std::size_t want = payloadLength - offset < kChunk
                                     ? static_cast<std::size_t>(payloadLength - offset)
                                     : kChunk;
        const ssize_t got = ::pread(fd, chunk.get(), want, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        crypto_sign_ed25519ph_update(&state, chunk.get(), static_cast<std::size_t>(got));
        offset += static_cast<std::uint64_t>(got);
    }

    // Eight bytes of payload length, then two of name length, both little-endian. A 632-byte
    // payload named "a" adds 78 02 00 00 00 00 00 00 01 00, fixing where the payload ends and the
    // name begins.
    unsigned char lengths[10];
    for (int i = 0; i < 8; ++i) {
        lengths[i] = static_cast<unsigned char>(payloadLength >> (8 * i));
    }
    lengths[8] = static_cast<unsigned char>(name.size());
    lengths[9] = static_cast<unsigned char>(name.size() >> 8);
    crypto_sign_ed25519ph_update(&state, lengths, sizeof lengths);
    crypto_sign_ed25519ph_update(&state, reinterpret_cast<const unsigned char*>(name.data()),
                                 name.size());
    return true;
}

bool SignedDigest::Verify(const SignatureTrailer::Signature& signature,
                          const PublisherKey& key) const {
    // Finishing consumes the state, hence the copy; the same holds in Sign.
    crypto_sign_ed25519ph_state copy = state;
    return crypto_sign_ed25519ph_final_verify(&copy, signature.data(), key.Data().data()) == 0;
}

SignatureTrailer::Signature SignedDigest::Sign(const SigningKey& key) const {
    crypto_sign_ed25519ph_state copy = state;
    SignatureTrailer::Signature signature{};
    crypto_sign_ed25519ph_final_create(&copy, signature.data(), nullptr, key.SecretBytes());
    return signature;
}

}  // namespace plovermist
