/*
 * Converts between a SignatureTrailer and its fixed kSize-byte form. The offset constants mirror
 * the header's layout, and the static_asserts tie them together, so a field size change that
 * leaves a gap or an overlap stops the build. Parse checks magic, stored size and version before
 * reading anything else. It also requires the name field to be zero past the name, so each trailer
 * has exactly one byte form.
 */
#include "platform/signature/SignatureTrailer.h"

#include <algorithm>
#include <cstring>

namespace plovermist {
namespace {

constexpr std::size_t kVersionAt = 0;
constexpr std::size_t kNameLengthAt = 2;
constexpr std::size_t kKeyAt = 4;
constexpr std::size_t kNameAt = 36;
constexpr std::size_t kNameField = 256;
constexpr std::size_t kSignatureAt = 292;
constexpr std::size_t kTrailerSizeAt = 356;
constexpr std::size_t kMagicAt = 360;
constexpr unsigned char kMagic[8] = {'P', 'L', 'O', 'V', 'S', 'I', 'G', 'N'};

static_assert(kNameAt + kNameField == kSignatureAt);
static_assert(kSignatureAt + SignatureTrailer::kSignatureSize == kTrailerSizeAt);
static_assert(kMagicAt + sizeof kMagic == SignatureTrailer::kSize);
// This guarantees at least one zero byte after a maximal 255-byte name inside the 256-byte field.
static_assert(SignatureTrailer::kMaxNameLength < kNameField);

// Reads `width` bytes little-endian, starting from the highest byte: the bytes 01 00 with width 2
// give 1.
std::uint32_t LoadLittle(const unsigned char* at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;) {
        value = (value << 8) | at[i];
    }
    return value;
}

void StoreLittle(unsigned char* at, std::size_t width, std::uint32_t value) {
    for (std::size_t i = 0; i < width; ++i) {
        at[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

}  // namespace

bool SignatureTrailer::IsValidName(std::string_view name) {
    return !name.empty() && name.size() <= kMaxNameLength;
}

SignatureTrailer::SignatureTrailer(std::string_view name, const PublisherKey& publisher,
                                   const Signature& signature)
    : name(name), publisher(publisher), signature(signature) {}

std::optional<SignatureTrailer> SignatureTrailer::Parse(
    std::span<const unsigned char, kSize> bytes) {
    const unsigned char* data = bytes.data();
    if (std::memcmp(data + kMagicAt, kMagic, sizeof kMagic) != 0 ||
        LoadLittle(data + kTrailerSizeAt, 4) != kSize ||
        LoadLittle(data + kVersionAt, 2) != kVersion) {
        return std::nullopt;
    }
    const std::size_t nameLength = LoadLittle(data + kNameLengthAt, 2);
    // The length is range-checked before it bounds the zero-fill scan and the name copy, so a
    // field claiming 300 bytes cannot reach into the signature.
    if (nameLength == 0 || nameLength > kMaxNameLength) {
        return std::nullopt;
    }
    const unsigned char* nameField = data + kNameAt;
    if (!std::all_of(nameField + nameLength, nameField + kNameField,
                     [](unsigned char c) { return c == 0; })) {
        return std::nullopt;
    }
    PublisherKey::Bytes key{};
    std::memcpy(key.data(), data + kKeyAt, key.size());
    Signature signature{};
    std::memcpy(signature.data(), data + kSignatureAt, signature.size());
    return SignatureTrailer(std::string_view(reinterpret_cast<const char*>(nameField), nameLength),
                            PublisherKey(key), signature);
}

SignatureTrailer::Bytes SignatureTrailer::Serialise() const {
    Bytes bytes{};
    unsigned char* data = bytes.data();
    StoreLittle(data + kVersionAt, 2, kVersion);
    StoreLittle(data + kNameLengthAt, 2, static_cast<std::uint32_t>(name.size()));
    std::memcpy(data + kKeyAt, publisher.Data().data(), PublisherKey::kSize);
    // The copy is at most kMaxNameLength bytes. The bytes after the name keep the zeros from
    // `bytes{}`, which is the filling Parse demands.
    std::memcpy(data + kNameAt, name.data(), std::min(name.size(), kMaxNameLength));
    std::memcpy(data + kSignatureAt, signature.data(), signature.size());
    StoreLittle(data + kTrailerSizeAt, 4, kSize);
    std::memcpy(data + kMagicAt, kMagic, sizeof kMagic);
    return bytes;
}

}  // namespace plovermist
