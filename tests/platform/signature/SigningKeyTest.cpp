/*
 * Tests SigningKey and the PublisherKey text form. A saved secret must have no group or other
 * permission bits and load back with the same public key. Save must refuse to overwrite either
 * file and leave no new file behind. Load must reject missing, short and mismatched files.
 * PublisherKey::Parse must accept only its exact text form and round-trip ToText.
 */
#include "platform/signature/SigningKey.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/signature/PublisherKey.h"
#include "platform/signature/SignatureError.h"
#include "tests/platform/signature/SignatureFixture.h"

namespace plovermist {
namespace {

namespace fs = std::filesystem;

class SigningKeyTest : public test::SignatureFixture {};

TEST_F(SigningKeyTest, SavedKeysLoadBackWithTheSecretOnlyForItsOwner) {
    const SigningKey key = SigningKey::Generate();
    key.Save(dir + "/key.secret", dir + "/key.pub");

    struct stat info;
    ASSERT_EQ(::stat((dir + "/key.secret").c_str(), &info), 0);
    // 0077 masks every group and other permission bit; all must be clear.
    EXPECT_EQ(info.st_mode & 0077, 0u);
    EXPECT_EQ(SigningKey::Load(dir + "/key.secret").Public(), key.Public());
    EXPECT_EQ(PublisherKey::Parse(test::ReadFile(dir + "/key.pub")), key.Public());
}

TEST_F(SigningKeyTest, SaveNeverOverwritesAKeyAndLeavesNoHalfPair) {
    test::WriteFile(dir + "/existing.pub", "keep me");
    // The .pub already exists, so Save throws, and the new secret file must not exist afterwards.
    EXPECT_THROW(SigningKey::Generate().Save(dir + "/new.secret", dir + "/existing.pub"),
                 SignatureError);
    EXPECT_FALSE(fs::exists(dir + "/new.secret"));
    EXPECT_EQ(test::ReadFile(dir + "/existing.pub"), "keep me");

    test::WriteFile(dir + "/existing.secret", "keep me too");
    EXPECT_THROW(SigningKey::Generate().Save(dir + "/existing.secret", dir + "/new.pub"),
                 SignatureError);
    EXPECT_FALSE(fs::exists(dir + "/new.pub"));
    EXPECT_EQ(test::ReadFile(dir + "/existing.secret"), "keep me too");
}

TEST_F(SigningKeyTest, LoadRefusesMissingMalformedAndMismatchedFiles) {
    EXPECT_THROW(SigningKey::Load(dir + "/missing"), SignatureError);

    test::WriteFile(dir + "/short", "plovermist-ed25519-secret-key abcd\n");
    EXPECT_THROW(SigningKey::Load(dir + "/short"), SignatureError);

    SigningKey::Generate().Save(dir + "/a.secret", dir + "/a.pub");
    std::string text = test::ReadFile(dir + "/a.secret");
    // Swapping '0' and '1' always changes the digit, so Load has to notice the public half no
    // longer matches the secret.
    text[text.size() - 2] = text[text.size() - 2] == '0' ? '1' : '0';  // the public half
    test::WriteFile(dir + "/mismatched", text);
    EXPECT_THROW(SigningKey::Load(dir + "/mismatched"), SignatureError);
}

TEST(PublisherKeyTest, ParsesOnlyItsOwnTextForm) {
    const std::string hex(64, 'a');
    // The prefix with 64 hex digits is accepted with or without one trailing newline.
    EXPECT_TRUE(PublisherKey::Parse("plovermist-ed25519-public-key " + hex + "\n"));
    EXPECT_TRUE(PublisherKey::Parse("plovermist-ed25519-public-key " + hex));
    // Refused: a second newline, 63 digits, a non-hex 'g' in place of a digit, and another prefix.
    EXPECT_FALSE(PublisherKey::Parse("plovermist-ed25519-public-key " + hex + "\n\n"));
    EXPECT_FALSE(PublisherKey::Parse("plovermist-ed25519-public-key " + hex.substr(1)));
    EXPECT_FALSE(PublisherKey::Parse("plovermist-ed25519-public-key " + hex.substr(1) + "g"));
    EXPECT_FALSE(PublisherKey::Parse("other-key " + hex));
    PublisherKey::Bytes bytes{};
    bytes[0] = 0xAB;
    const PublisherKey key(bytes);
    // Text made by ToText parses back to an equal key.
    EXPECT_EQ(PublisherKey::Parse(key.ToText()), key);
}

}  // namespace
}  // namespace plovermist
