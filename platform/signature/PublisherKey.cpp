/*
 * Converts a publisher key between its 32 raw bytes and its one-line text form, using libsodium's
 * hex routines in both directions.
 */
#include "platform/signature/PublisherKey.h"

#include <sodium.h>

namespace plovermist {
namespace {

constexpr std::string_view kPrefix = "plovermist-ed25519-public-key ";

}  // namespace

std::optional<PublisherKey> PublisherKey::Parse(std::string_view text) {
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    if (!text.starts_with(kPrefix)) {
        return std::nullopt;
    }
    text.remove_prefix(kPrefix.size());
    // After the prefix, exactly 64 characters must remain. sodium_hex2bin must then consume all of
    // them and yield 32 bytes, so any non-hex character or stray space rejects the text.
    if (text.size() != kSize * 2) {
        return std::nullopt;
    }
    Bytes bytes{};
    std::size_t decoded = 0;
    const char* end = nullptr;
    if (sodium_hex2bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &decoded,
                       &end) != 0 ||
        decoded != kSize || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return PublisherKey(bytes);
}

std::string PublisherKey::ToText() const {
    char hex[kSize * 2 + 1];
    // hex holds the 64 digits plus the terminator that sodium_bin2hex writes.
    sodium_bin2hex(hex, sizeof hex, bytes.data(), bytes.size());
    return std::string(kPrefix) + hex + "\n";
}

}  // namespace plovermist
