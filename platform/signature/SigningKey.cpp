/*
 * Creates, loads, saves and holds a publisher's Ed25519 secret key. Load reads at most one byte
 * past the expected file size, strips one newline, and requires the prefix and exactly 128 hex
 * digits. It then checks that the stored public half matches the one derived from the stored seed.
 * Save writes the secret file first and the public file second, each newly created and synced, and
 * deletes the secret file again if the public one fails. Buffers holding the secret's hex, and
 * every SigningKey including moved-from ones, are zeroed with sodium_memzero when released.
 */
#include "platform/signature/SigningKey.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/files/FileDescriptor.h"
#include "platform/signature/SignatureError.h"

namespace plovermist {
namespace {

constexpr std::string_view kPrefix = "plovermist-ed25519-secret-key ";
// The prefix, the hex digits and a newline; anything longer is not a key file.
constexpr std::size_t kFileSize = kPrefix.size() + SigningKey::kSize * 2 + 1;

// A negative result from sodium_init means libsodium cannot be used; that is raised as a
// SignatureError instead of being ignored.
void EnsureSodium() {
    if (sodium_init() < 0) {
        throw SignatureError("libsodium cannot be initialised");
    }
}

// Text that holds secret material, wiped when it goes out of scope.
class WipedText {
public:
    explicit WipedText(std::size_t size) : text(size, '\0') {}
    ~WipedText() { sodium_memzero(text.data(), text.size()); }
    WipedText(const WipedText&) = delete;
    WipedText& operator=(const WipedText&) = delete;

    std::string text;
};

// Creates `path` exclusively with `mode`, writes all of `content` and syncs. On a write or sync
// failure the partial file is unlinked before raising. When the file already exists, open fails
// and nothing is removed.
void WriteNewFile(const std::string& path, mode_t mode, std::string_view content) {
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!fd.IsValid()) {
        throw SignatureError(path + ": " + std::strerror(errno));
    }
    while (!content.empty()) {
        const ssize_t written = ::write(fd.Get(), content.data(), content.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // write returning 0 sets no errno, so ENOSPC is reported in that case.
            const int error = written < 0 ? errno : ENOSPC;
            ::unlink(path.c_str());
            throw SignatureError(path + ": " + std::strerror(error));
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fsync(fd.Get()) != 0 || !fd.Close()) {
        const int error = errno;
        ::unlink(path.c_str());
        throw SignatureError(path + ": " + std::strerror(error));
    }
}

}  // namespace

SigningKey SigningKey::Generate() {
    EnsureSodium();
    SigningKey key;
    unsigned char publicKey[crypto_sign_ed25519_PUBLICKEYBYTES];
    // The public half also lands in the last 32 bytes of secret, so the separate array is not
    // kept.
    crypto_sign_ed25519_keypair(publicKey, key.secret.data());
    return key;
}

SigningKey SigningKey::Load(const std::string& path) {
    EnsureSodium();
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.IsValid()) {
        throw SignatureError(path + ": " + std::strerror(errno));
    }
    // One byte more than a key file holds, to tell a longer file from a whole one.
    WipedText content(kFileSize + 1);
    std::size_t filled = 0;
    while (filled < content.text.size()) {
        const ssize_t got =
            ::read(fd.Get(), content.text.data() + filled, content.text.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw SignatureError(path + ": " + std::strerror(errno));
        }
        // End of file: whatever was read is judged by the checks below.
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    std::string_view text(content.text.data(), filled);
    // At most one trailing newline is removed. The rest must be exactly the prefix and 128 digits,
    // so a file that filled all kFileSize + 1 bytes fails here.
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    if (!text.starts_with(kPrefix) || text.size() != kPrefix.size() + kSize * 2) {
        throw SignatureError(path + ": not a plovermist secret key file");
    }
    text.remove_prefix(kPrefix.size());
    SigningKey key;
    std::size_t decoded = 0;
    const char* end = nullptr;
    if (sodium_hex2bin(key.secret.data(), key.secret.size(), text.data(), text.size(), nullptr,
                       &decoded, &end) != 0 ||
        decoded != kSize || end != text.data() + text.size()) {
        throw SignatureError(path + ": not a plovermist secret key file");
    }
    // A secret key whose stored public half is not its own would sign under a name that no
    // trust directory could check.
    unsigned char derivedPublic[crypto_sign_ed25519_PUBLICKEYBYTES];
    unsigned char derivedSecret[crypto_sign_ed25519_SECRETKEYBYTES];
    // Regenerates the pair from the first 32 bytes, the seed. Comparing all 64 derived bytes with
    // the loaded ones catches a public half that belongs to a different seed.
    crypto_sign_ed25519_seed_keypair(derivedPublic, derivedSecret, key.secret.data());
    const bool consistent = sodium_memcmp(derivedSecret, key.secret.data(), kSize) == 0;
    // The derived secret is key material too, so it is zeroed before the result is acted on.
    sodium_memzero(derivedSecret, sizeof derivedSecret);
    if (!consistent) {
        throw SignatureError(path + ": the public half does not match the secret key");
    }
    return key;
}

// Copies the secret, then zeroes the source, so the secret lives only in the new object.
SigningKey::SigningKey(SigningKey&& other) noexcept : secret(other.secret) {
    sodium_memzero(other.secret.data(), other.secret.size());
}

SigningKey& SigningKey::operator=(SigningKey&& other) noexcept {
    if (this != &other) {
        secret = other.secret;
        sodium_memzero(other.secret.data(), other.secret.size());
    }
    return *this;
}

SigningKey::~SigningKey() {
    sodium_memzero(secret.data(), secret.size());
}

void SigningKey::Save(const std::string& secretPath, const std::string& publicPath) const {
    // kSize * 2 + 1 leaves room for the terminator that sodium_bin2hex writes; only the 128 digits
    // are appended below.
    WipedText hex(kSize * 2 + 1);
    sodium_bin2hex(hex.text.data(), hex.text.size(), secret.data(), secret.size());
    // Reserving kFileSize first means the appends, which total exactly kFileSize bytes, cause no
    // reallocation. No unzeroed copy of the hex is therefore left behind in a released buffer.
    WipedText content(0);
    content.text.reserve(kFileSize);
    content.text.append(kPrefix).append(hex.text.data(), kSize * 2).append("\n");
    WriteNewFile(secretPath, 0600, content.text);
    // The secret file is already on disk at this point. If the public file cannot be written, the
    // secret file is removed, so a failed Save leaves neither file.
    try {
        WriteNewFile(publicPath, 0644, Public().ToText());
    } catch (...) {
        ::unlink(secretPath.c_str());
        throw;
    }
}

PublisherKey SigningKey::Public() const {
    PublisherKey::Bytes bytes{};
    // libsodium takes the public half from the secret's last 32 bytes, which Load has checked
    // against the seed.
    crypto_sign_ed25519_sk_to_pk(bytes.data(), secret.data());
    return PublisherKey(bytes);
}

}  // namespace plovermist
