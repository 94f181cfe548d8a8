#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/signature/PublisherKey.h"

namespace plovermist {

// The fixed-size record appended to a signed file; the file's bytes before it are the payload.
// Layout (integers little-endian), kSize bytes in all, so a verifier finds it at the file's end
// without trusting any length it holds:
//   offset   0  u16   version, 1
//   offset   2  u16   name length, 1 to kMaxNameLength
//   offset   4  32    the signer's Ed25519 public key
//   offset  36  256   the name the file was signed for, then zero bytes to fill the field
//   offset 292  64    the Ed25519ph signature (see SignedDigest for what it covers)
//   offset 356  u32   kSize, the trailer's own length
//   offset 360  8     magic "PLOVSIGN"
class SignatureTrailer {
public:
    static constexpr std::size_t kSize = 368;
    static constexpr std::size_t kMaxNameLength = 255;
    static constexpr std::size_t kSignatureSize = 64;
    static constexpr std::uint16_t kVersion = 1;

    using Bytes = std::array<unsigned char, kSize>;
    using Signature = std::array<unsigned char, kSignatureSize>;

    // Nothing unless every field is well formed: magic, length, version, a name length in range,
    // zero filling after the name. Allocates at most kMaxNameLength bytes.
    static std::optional<SignatureTrailer> Parse(std::span<const unsigned char, kSize> bytes);
    // Whether a name can be signed for: 1 to kMaxNameLength bytes.
    static bool IsValidName(std::string_view name);

    SignatureTrailer(std::string_view name, const PublisherKey& publisher,
                     const Signature& signature);

    Bytes Serialise() const;

    const std::string& Name() const { return name; }
    const PublisherKey& Publisher() const { return publisher; }
    const Signature& SignatureBytes() const { return signature; }

private:
    std::string name;        // the base name the file was signed for; IsValidName holds
    PublisherKey publisher;  // the key the signature checks against
    Signature signature;     // Ed25519ph signature by publisher's secret key
};

}  // namespace plovermist
