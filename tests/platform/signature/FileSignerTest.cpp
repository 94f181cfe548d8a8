/*
 * Tests FileSigner::Sign on real files: it must append exactly one trailer that parses back to the
 * given name and the signing key, refuse a file that is already signed without changing it, refuse
 * names outside 1 to 255 bytes and paths that are missing or a directory, and sign an empty
 * payload.
 */
#include "platform/signature/FileSigner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files/FileSystem.h"
#include "platform/signature/SignatureError.h"
#include "platform/signature/SignatureTrailer.h"
#include "tests/platform/signature/SignatureFixture.h"

namespace plovermist {
namespace {

namespace fs = std::filesystem;

class FileSignerTest : public test::SignatureFixture {};

TEST_F(FileSignerTest, AppendsOneTrailerAndKeepsThePayloadInFront) {
    const std::string file = dir + "/patch1.exe";
    test::WriteFile(file, "payload");
    const SigningKey key = SigningKey::Generate();
    FileSigner::Sign(key, file, "patch1.exe");

    const std::string content = test::ReadFile(file);
    // "payload" is 7 bytes, so the signed file must be 7 + kSize bytes.
    ASSERT_EQ(content.size(), 7 + SignatureTrailer::kSize);
    EXPECT_EQ(content.substr(0, 7), "payload");
    SignatureTrailer::Bytes bytes{};
    std::copy(content.begin() + 7, content.end(), bytes.begin());
    const auto trailer = SignatureTrailer::Parse(bytes);
    ASSERT_TRUE(trailer);
    EXPECT_EQ(trailer->Name(), "patch1.exe");
    EXPECT_EQ(trailer->Publisher(), key.Public());
    // Serialising the parsed trailer must reproduce its bytes exactly.
    EXPECT_EQ(trailer->Serialise(), bytes);
}

TEST_F(FileSignerTest, RefusesAFileAlreadySignedAndLeavesItUnchanged) {
    const std::string file = dir + "/patch1.exe";
    test::WriteFile(file, "payload");
    const SigningKey key = SigningKey::Generate();
    FileSigner::Sign(key, file, "patch1.exe");
    const std::string signedOnce = test::ReadFile(file);
    // The second Sign must throw rather than add a second trailer, and the content stays byte for
    // byte as after the first.
    EXPECT_THROW(FileSigner::Sign(key, file, "patch1.exe"), SignatureError);
    EXPECT_EQ(test::ReadFile(file), signedOnce);
}

TEST_F(FileSignerTest, RefusesNamesOutsideOneTo255BytesAndMissingFiles) {
    const std::string file = dir + "/f";
    test::WriteFile(file, "payload");
    const SigningKey key = SigningKey::Generate();
    // A 0-byte and a 256-byte name are refused and leave the file as it was; 255 bytes is
    // accepted.
    EXPECT_THROW(FileSigner::Sign(key, file, ""), SignatureError);
    EXPECT_THROW(FileSigner::Sign(key, file, std::string(256, 'n')), SignatureError);
    EXPECT_EQ(test::ReadFile(file), "payload");
    EXPECT_NO_THROW(FileSigner::Sign(key, file, std::string(255, 'n')));
    EXPECT_THROW(FileSigner::Sign(key, dir + "/missing", "missing"), SignatureError);
    // A directory path must be refused like a missing file.
    EXPECT_THROW(FileSigner::Sign(key, dir, "dir"), SignatureError);
}

TEST_F(FileSignerTest, SignsAnEmptyPayload) {
    const std::string file = dir + "/empty";
    test::WriteFile(file, "");
    FileSigner::Sign(SigningKey::Generate(), file, "empty");
    // With nothing in front, the signed file is the trailer alone.
    EXPECT_EQ(fs::file_size(file), SignatureTrailer::kSize);
}

}  // namespace
}  // namespace plovermist
