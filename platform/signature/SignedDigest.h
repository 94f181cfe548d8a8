#pragma once

#include <sodium.h>

#include <cstdint>
#include <string_view>

#include "platform/signature/PublisherKey.h"
#include "platform/signature/SignatureTrailer.h"
#include "platform/signature/SigningKey.h"

namespace plovermist {

// The Ed25519ph (SHA-512 prehash) state over what a signature covers:
//   "plovermist-file-signature-v1" and a zero byte (domain separation),
//   the payload bytes,
//   the payload length as a u64, little-endian,
//   the name length as a u16, little-endian, and the name's bytes.
// The payload is read in fixed chunks, so memory stays constant whatever the file's size.
class SignedDigest {
public:
    // Reads bytes [0, payloadLength) of `fd` with positional reads (the offset is not moved).
    // False when the file cannot be read or ends early.
    bool Compute(int fd, std::uint64_t payloadLength, std::string_view name);

    // Both finish a copy of the state, so one computed digest can be checked against several
    // keys.
    bool Verify(const SignatureTrailer::Signature& signature, const PublisherKey& key) const;
    SignatureTrailer::Signature Sign(const SigningKey& key) const;

private:
    crypto_sign_ed25519ph_state state{};  // valid after a Compute that answered true
};

}  // namespace plovermist
