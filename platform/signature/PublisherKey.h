#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace plovermist {

// A publisher's Ed25519 public key. Its text form, the content of a "*.pub" file in the trust
// directory, is one line: "plovermist-ed25519-public-key " followed by 64 hexadecimal digits,
// optionally ended by a newline.
class PublisherKey {
public:
    static constexpr std::size_t kSize = 32;
    using Bytes = std::array<unsigned char, kSize>;

    PublisherKey() = default;
    explicit PublisherKey(const Bytes& bytes) : bytes(bytes) {}

    // Nothing when the text is not exactly the form above.
    static std::optional<PublisherKey> Parse(std::string_view text);
    // The text form, newline included.
    std::string ToText() const;

    const Bytes& Data() const { return bytes; }
    bool operator==(const PublisherKey& other) const = default;

private:
    Bytes bytes{};  // the raw key as libsodium's crypto_sign_ed25519 functions take it
};

}  // namespace plovermist
