#pragma once

#include <array>
#include <string>

#include "platform/signature/PublisherKey.h"

namespace plovermist {

// A publisher's Ed25519 secret key, wiped from memory when destroyed. Its file holds one line:
// "plovermist-ed25519-secret-key " followed by 128 hexadecimal digits (libsodium's 64-byte
// secret key: the 32-byte seed, then the public key) and a newline; the file is made mode 0600.
class SigningKey {
public:
    static constexpr std::size_t kSize = 64;

    // A fresh random key pair.
    static SigningKey Generate();
    // Reads a secret key file; raises SignatureError when it cannot be read, is malformed, or
    // its public half does not belong to its seed.
    static SigningKey Load(const std::string& path);

    SigningKey(SigningKey&& other) noexcept;
    SigningKey& operator=(SigningKey&& other) noexcept;
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;
    ~SigningKey();

    // Writes the secret key (mode 0600) and the public key (mode 0644) files. Neither may exist
    // yet (O_EXCL), so no key is ever overwritten; raises SignatureError, and leaves neither file
    // behind, when either cannot be written.
    void Save(const std::string& secretPath, const std::string& publicPath) const;

    PublisherKey Public() const;
    const unsigned char* SecretBytes() const { return secret.data(); }

private:
    SigningKey() = default;

    std::array<unsigned char, kSize> secret{};  // seed (32 bytes) then public key (32 bytes)
};

}  // namespace plovermist
