// Fuzzes the signature trailer reader and the verifier. The first byte picks the shape:
//   even: the rest is the whole file as it arrived;
//   odd:  the rest, after a 4-byte little-endian position, is a payload that is signed by the
//         trusted key for "patch1.exe", then the byte at that position (modulo the signed file's
//         size) is flipped.
// A raw file must never verify (nobody can forge the trusted key's signature), a flipped signed
// file must never verify, and a trailer that parses must serialise back to the same bytes.

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "platform/files/FileDescriptor.h"
#include "platform/signature/Ed25519Verifier.h"
#include "platform/signature/FileSigner.h"
#include "platform/signature/SignatureTrailer.h"
#include "platform/signature/SigningKey.h"
#include "tests/fuzz/FuzzDirectory.h"

namespace {

using namespace plovermist;

constexpr const char* kName = "patch1.exe";

// One trusted publisher for the whole run.
struct Setup {
    Setup() : key(SigningKey::Generate()) {
        std::filesystem::create_directory(directory.Path() / "trust");
        key.Save((directory.Path() / "publisher.secret").string(),
                 (directory.Path() / "trust" / "publisher.pub").string());
    }

    fuzz::FuzzDirectory directory{"plovermist-fuzz-signature"};
    SigningKey key;
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

void WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0) {
            std::abort();
        }
        done += static_cast<std::size_t>(wrote);
    }
}

// The verifier's answer for exactly these file bytes, read through an in-memory file.
bool Verifies(const std::string& bytes) {
    const FileDescriptor file(::memfd_create("plovermist-fuzz", MFD_CLOEXEC));
    if (!file.IsValid()) {
        std::abort();
    }
    WriteAll(file.Get(), bytes);
    Ed25519Verifier verifier((TheSetup().directory.Path() / "trust").string());
    return verifier.Verify(file.Get(), kName);
}

void CheckParseRoundTrip(const std::string& bytes) {
    if (bytes.size() < SignatureTrailer::kSize) {
        return;
    }
    SignatureTrailer::Bytes tail{};
    std::copy(bytes.end() - SignatureTrailer::kSize, bytes.end(), tail.begin());
    const auto trailer = SignatureTrailer::Parse(tail);
    if (trailer && trailer->Serialise() != tail) {
        std::abort();
    }
}

std::string SignedAndFlipped(const std::uint8_t* data, std::size_t size) {
    std::uint32_t position = 0;
    for (int i = 0; i < 4 && static_cast<std::size_t>(i) < size; ++i) {
        position |= static_cast<std::uint32_t>(data[i]) << (8 * i);
    }
    const std::size_t skip = size < 4 ? size : 4;
    const std::filesystem::path path = TheSetup().directory.Path() / "signed";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + skip),
                  static_cast<std::streamsize>(size - skip));
    }
    std::string bytes;
    try {
        FileSigner::Sign(TheSetup().key, path.string(), kName);
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (...) {
        return {};  // the payload already ends in a trailer: signing is refused
    }
    if (!Verifies(bytes)) {
        std::abort();  // a freshly signed file must verify
    }
    bytes[position % bytes.size()] ^= 0x01;
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    std::string bytes;
    if ((data[0] & 1) == 0) {
        bytes.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    } else {
        bytes = SignedAndFlipped(data + 1, size - 1);
        if (bytes.empty()) {
            return 0;
        }
    }
    CheckParseRoundTrip(bytes);
    if (Verifies(bytes)) {
        std::abort();
    }
    return 0;
}
