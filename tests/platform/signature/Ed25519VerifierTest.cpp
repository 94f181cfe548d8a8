/*
 * Checks Ed25519Verifier against files signed by FileSigner. The fixture generates a key pair with
 * the public half in trusted-publishers, then writes and signs patch1.exe. Each parameter row
 * applies a Change to the file or the trust directory and compares Verify on a fresh read-only
 * descriptor with the expected answer. Further tests cover the file offset, a multi-megabyte file,
 * keys added later, threads sharing one verifier, the default trust directory and malformed key
 * files.
 */
#include "platform/signature/Ed25519Verifier.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/FileSystem.h"
#include "platform/signature/FileSigner.h"
#include "platform/signature/SignatureTrailer.h"
#include "platform/signature/SigningKey.h"
#include "platform/signature/TrustStore.h"
#include "tests/platform/signature/SignatureFixture.h"

namespace plovermist {
namespace {

namespace fs = std::filesystem;

// Offsets counted back from the end of a signed file, per field of the trailer (its layout is
// documented in SignatureTrailer.h).
constexpr std::size_t kTrailer = SignatureTrailer::kSize;
constexpr std::size_t kMagicFromEnd = 1;                   // last magic byte
// A field that starts k bytes into the trailer lies kTrailer - k bytes from the end, so the
// signature starts 292 bytes into the trailer.
constexpr std::size_t kSignatureFromEnd = kTrailer - 292;  // first signature byte
constexpr std::size_t kNameFromEnd = kTrailer - 36;        // first name byte
constexpr std::size_t kNameLengthFromEnd = kTrailer - 2;   // low byte of the name length
constexpr std::size_t kKeyFromEnd = kTrailer - 4;          // first key byte
constexpr std::size_t kPayloadFromEnd = kTrailer + 1;      // last payload byte

// A signed patch1.exe in its own directory, the publisher's key in the trust directory.
class VerifierTest : public test::SignatureFixture {
protected:
    void SetUp() override {
        SignatureFixture::SetUp();
        trustDir = dir + "/trusted-publishers";
        fs::create_directory(trustDir);
        // The public key goes straight into trustDir, so it is the only key the store holds.
        SigningKey::Generate().Save(dir + "/publisher.secret", trustDir + "/publisher.pub");
        file = dir + "/patch1.exe";
        test::WriteFile(file, "#!/bin/sh\necho installing\nexit 0\n");
        // Signing appends the trailer naming "patch1.exe"; every row starts from this validly
        // signed file.
        FileSigner::Sign(SigningKey::Load(dir + "/publisher.secret"), file, "patch1.exe");
    }

    bool VerifyFile(const std::string& name) {
        // A new descriptor per call, so each verification reads the file as it is now.
        const FileDescriptor fd = FileSystem::OpenReadOnly(file);
        return Ed25519Verifier(trustDir).Verify(fd.Get(), name);
    }

    std::string trustDir;
    std::string file;
};

// What a row does to the signed file or to the trust directory before the check.
using Change = std::function<void(const std::string& file, const std::string& trustDir)>;

struct VerifyCase {
    const char* name;
    Change change;
    const char* requestedName;
    bool valid;
};

void PrintTo(const VerifyCase& row, std::ostream* out) {
    *out << row.name;
}

class VerifierCaseTest : public VerifierTest, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(VerifierCaseTest, AnswersWhetherTheFileIsValidlySignedForTheRequestedName) {
    // The change runs after SetUp has signed the file, and before the check.
    GetParam().change(file, trustDir);
    EXPECT_EQ(VerifyFile(GetParam().requestedName), GetParam().valid);
}

void Nothing(const std::string&, const std::string&) {}

Change FlipAt(std::size_t fromEnd) {
    // fromEnd is captured by value, so each row keeps its own offset.
    return [fromEnd](const std::string& file, const std::string&) {
        test::FlipByteFromEnd(file, fromEnd);
    };
}

INSTANTIATE_TEST_SUITE_P(
    Signatures, VerifierCaseTest,
    ::testing::Values(
        VerifyCase{"Valid", Nothing, "patch1.exe", true},
        VerifyCase{"PayloadByteChanged", FlipAt(kPayloadFromEnd), "patch1.exe", false},
        VerifyCase{"MagicByteChanged", FlipAt(kMagicFromEnd), "patch1.exe", false},
        VerifyCase{"NameByteChanged", FlipAt(kNameFromEnd), "patch1.exe", false},
        VerifyCase{"SignatureByteChanged", FlipAt(kSignatureFromEnd), "patch1.exe", false},
        VerifyCase{"KeyByteChanged", FlipAt(kKeyFromEnd), "patch1.exe", false},
        VerifyCase{"TrailerTruncated",
                   [](const std::string& file, const std::string&) {
                       // Cutting the last byte removes part of the trailer's magic.
                       fs::resize_file(file, fs::file_size(file) - 1);
                   },
                   "patch1.exe", false},
        VerifyCase{"ByteAppendedAfterTrailer",
                   [](const std::string& file, const std::string&) {
                       // One byte after the trailer means the last kTrailer bytes are no longer
                       // the trailer.
                       test::WriteFile(file, test::ReadFile(file) + "x");
                   },
                   "patch1.exe", false},
        VerifyCase{"UnsignedFile",
                   [](const std::string& file, const std::string&) {
                       test::WriteFile(file, std::string(4096, 'u'));
                   },
                   "patch1.exe", false},
        VerifyCase{"EmptyFile",
                   [](const std::string& file, const std::string&) { test::WriteFile(file, ""); },
                   "patch1.exe", false},
        VerifyCase{"ShorterThanATrailer",
                   [](const std::string& file, const std::string&) {
                       test::WriteFile(file, test::ReadFile(file).substr(kTrailer / 2));
                   },
                   "patch1.exe", false},
        VerifyCase{"SignedByAnUntrustedKey",
                   [](const std::string& file, const std::string&) {
                       test::WriteFile(file, "#!/bin/sh\nexit 0\n");
                       // Signed by a fresh key that was never saved into trustDir.
                       FileSigner::Sign(SigningKey::Generate(), file, "patch1.exe");
                   },
                   "patch1.exe", false},
        VerifyCase{"EmptyTrustDirectory",
                   [](const std::string&, const std::string& trustDir) {
                       fs::remove(trustDir + "/publisher.pub");
                   },
                   "patch1.exe", false},
        VerifyCase{
            "MissingTrustDirectory",
            [](const std::string&, const std::string& trustDir) { fs::remove_all(trustDir); },
            "patch1.exe", false},
        VerifyCase{"KeyFileNotNamedPub",
                   [](const std::string&, const std::string& trustDir) {
                       // The key file is kept but renamed; the row expects a key outside a .pub
                       // file not to count.
                       fs::rename(trustDir + "/publisher.pub", trustDir + "/publisher.txt");
                   },
                   "patch1.exe", false},
        VerifyCase{"RequestedUnderAnotherName", Nothing, "patch2.exe", false},
        VerifyCase{"RequestedUnderALongerName", Nothing, "patch1.exe.bak", false},
        VerifyCase{"RequestedUnderNoName", Nothing, "", false},
        // The length field is 16 bits wide and the name field of fixed size, so even the
        // largest claim is refused from the fixed-size read, with no allocation it could drive.
        VerifyCase{"NameLengthClaimsHuge",
                   [](const std::string& file, const std::string&) {
                       std::string content = test::ReadFile(file);
                       // Both bytes of the 16-bit length become 0xFF, a claim of 65535 bytes.
                       content[content.size() - kNameLengthFromEnd] = '\xFF';
                       content[content.size() - kNameLengthFromEnd + 1] = '\xFF';
                       test::WriteFile(file, content);
                   },
                   "patch1.exe", false}),
    [](const ::testing::TestParamInfo<VerifyCase>& info) { return std::string(info.param.name); });

TEST_F(VerifierTest, LeavesTheFileOffsetWhereItWas) {
    const FileDescriptor fd = FileSystem::OpenReadOnly(file);
    // Moves the offset to 3 first; Verify must put it back, so whoever reads through the same
    // descriptor afterwards continues from there.
    ASSERT_EQ(::lseek(fd.Get(), 3, SEEK_SET), 3);
    EXPECT_TRUE(Ed25519Verifier(trustDir).Verify(fd.Get(), "patch1.exe"));
    EXPECT_EQ(::lseek(fd.Get(), 0, SEEK_CUR), 3);
}

TEST_F(VerifierTest, AMultiMegabyteFileVerifies) {
    // 9 MiB plus 17 bytes, filled with a varying pattern from (i * 7919) >> 5 rather than zeros.
    std::string payload(9 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<char>((i * 7919) >> 5);
    }
    test::WriteFile(file, payload);
    FileSigner::Sign(SigningKey::Load(dir + "/publisher.secret"), file, "patch1.exe");
    EXPECT_TRUE(VerifyFile("patch1.exe"));
    // Flips the payload byte halfway in, kTrailer + size / 2 bytes from the end, after the first
    // check passed.
    test::FlipByteFromEnd(file, kTrailer + payload.size() / 2);
    EXPECT_FALSE(VerifyFile("patch1.exe"));
}

TEST_F(VerifierTest, AKeyAddedToTheTrustDirectoryCountsFromTheNextVerification) {
    const std::string other = dir + "/other.exe";
    test::WriteFile(other, "payload of another publisher");
    SigningKey::Generate().Save(dir + "/other.secret", dir + "/other.pub");
    FileSigner::Sign(SigningKey::Load(dir + "/other.secret"), other, "other.exe");
    // The same verifier is used before and after the key is copied, so the second success shows
    // the trust directory is read again.
    Ed25519Verifier verifier(trustDir);
    const FileDescriptor fd = FileSystem::OpenReadOnly(other);
    EXPECT_FALSE(verifier.Verify(fd.Get(), "other.exe"));
    fs::copy_file(dir + "/other.pub", trustDir + "/other.pub");
    EXPECT_TRUE(verifier.Verify(fd.Get(), "other.exe"));
}

TEST_F(VerifierTest, OneVerifierServesSeveralThreadsAtOnce) {
    Ed25519Verifier verifier(trustDir);
    std::vector<int> results(4, -1);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        // Each thread opens its own descriptor and shares the verifier; results start at -1 so a
        // thread that never stored an answer fails the comparison.
        threads.emplace_back([&, i] {
            const FileDescriptor fd = FileSystem::OpenReadOnly(file);
            results[i] = verifier.Verify(fd.Get(), "patch1.exe") ? 1 : 0;
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(results, std::vector<int>(4, 1));
}

TEST_F(VerifierTest, DefaultTrustDirectoryComesFromTheEnvironmentOrBesideTheExecutable) {
    ::setenv("PLOVERMIST_TRUSTED_KEYS", trustDir.c_str(), 1);
    // A set variable is used as given; an empty one counts as unset, falling back to
    // trusted-publishers/ beside the executable.
    EXPECT_EQ(Ed25519Verifier().TrustDirectory(), trustDir);
    ::setenv("PLOVERMIST_TRUSTED_KEYS", "", 1);
    EXPECT_EQ(Ed25519Verifier().TrustDirectory(),
              FileSystem::ExecutableDirectory() + "trusted-publishers/");
    ::unsetenv("PLOVERMIST_TRUSTED_KEYS");
    EXPECT_EQ(TrustStore::DefaultDirectory(),
              FileSystem::ExecutableDirectory() + "trusted-publishers/");
}

TEST_F(VerifierTest, MalformedKeyFilesArePassedOver) {
    // Three bad entries: a key whose hex is too short, 8192 bytes of 'a', and a directory named
    // like a key. Size 1 means only publisher.pub was loaded.
    test::WriteFile(trustDir + "/broken.pub", "plovermist-ed25519-public-key 1234\n");
    test::WriteFile(trustDir + "/huge.pub", std::string(8192, 'a'));
    fs::create_directory(trustDir + "/dir.pub");
    EXPECT_EQ(TrustStore::Load(trustDir).Size(), 1u);
    EXPECT_TRUE(VerifyFile("patch1.exe"));
}

}  // namespace
}  // namespace plovermist
