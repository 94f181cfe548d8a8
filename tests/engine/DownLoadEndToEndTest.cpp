// Transfers through the product's own platform: real nginx, real signatures, real processes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "engine/CDownLoadMission.h"
#include "engine/FixedText.h"
#include "engine/SystemTransferPlatform.h"
#include "platform/signature/FileSigner.h"
#include "platform/signature/SigningKey.h"
#include "support/NginxServer.h"
#include "support/WaitUntil.h"

namespace plovermist {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string, which
// the polling at the end of the signing test relies on.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class DownLoadEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the X's in place, so pattern then holds the created directory's name.
        char pattern[] = "/tmp/plovermist-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "served");
        fs::create_directories(root / "trusted");
        fs::create_directories(root / "DownLoad");
        // Points the trusted-key lookup at root/trusted before any mission runs, so only public
        // keys saved there count as trusted.
        setenv("PLOVERMIST_TRUSTED_KEYS", (root / "trusted").c_str(), 1);
    }

    void TearDown() override {
        // The mission is destroyed before the directories it was given are removed.
        mission.reset();
        fs::remove_all(root);
        unsetenv("PLOVERMIST_TRUSTED_KEYS");
    }

    // Fetches `name` from the server into root/DownLoad and waits for the transfer's end.
    void Fetch(const test::NginxServer& server, const std::string& name) {
        platform = std::make_unique<SystemTransferPlatform>();
        // Zeroed fills the fixed-size text fields with zeros before CopyText writes into them.
        DownLoadRequest request = DownLoadRequest::Zeroed();
        CopyText(request.fileName, name);
        CopyText(request.localDir, (root / "DownLoad").string());
        CopyText(request.url, server.Url("/down/" + name));
        mission = std::make_unique<CDownLoadMission>(nullptr, platform->Get());
        mission->Start(1, 1, request);
        // An ASSERT here ends only this helper, not the calling test, whose own checks then report
        // the failure.
        ASSERT_TRUE(test::WaitUntil([&] { return !mission->Thread().IsActive(); },
                                    std::chrono::seconds(60)));
    }

    // An installer that records its arguments in root/ran-<name>.
    std::string Installer(const std::string& name) {
        // Writing the arguments to root/ran-<name> makes the file's existence prove the script ran
        // and its content show how.
        return "#!/bin/sh\necho \"$@\" > '" + (root / ("ran-" + name)).string() + "'\nexit 0\n";
    }

    void Serve(const std::string& name, const std::string& bytes) {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before nginx serves it.
        std::ofstream(root / "served" / name, std::ios::binary) << bytes;
    }

    fs::path root;
    std::unique_ptr<SystemTransferPlatform> platform;
    std::unique_ptr<CDownLoadMission> mission;
};

TEST_F(DownLoadEndToEnd, MultiMegabyteFileArrivesByteForByteFromNginx) {
    // 6 MiB plus 4321 bytes, so the size is not a round multiple of any buffer; the fixed seed
    // keeps the content the same on each run.
    std::string bytes(6 * 1024 * 1024 + 4321, '\0');
    std::mt19937 random(42);
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    Serve("big.bin", bytes);
    test::NginxServer server(root / "served");
    Fetch(server, "big.bin");

    EXPECT_EQ(mission->Thread().Status(), StatusFinished);
    EXPECT_EQ(mission->Thread().ReceivedBytes(), bytes.size());
    // EXPECT_TRUE with == keeps a failure from printing six megabytes.
    EXPECT_TRUE(ReadFile(root / "DownLoad" / "big.bin") == bytes);
    EXPECT_FALSE(fs::exists(root / "DownLoad" / "big.bin.DTM"));
}

TEST_F(DownLoadEndToEnd, SignedInstallerRunsOnceWithSilentAndOthersNever) {
    const SigningKey key = SigningKey::Generate();
    // Only this key's public half lands in the trusted directory; the stranger's key is never
    // saved.
    key.Save((root / "publisher.key").string(), (root / "trusted" / "publisher.pub").string());
    const SigningKey stranger = SigningKey::Generate();

    struct Case {
        std::string name;
        bool runs;
    };
    Serve("good.sh", Installer("good.sh"));
    FileSigner::Sign(key, (root / "served" / "good.sh").string(), "good.sh");
    Serve("unsigned.sh", Installer("unsigned.sh"));
    Serve("stranger.sh", Installer("stranger.sh"));
    FileSigner::Sign(stranger, (root / "served" / "stranger.sh").string(), "stranger.sh");
    Serve("renamed.sh", Installer("renamed.sh"));
    // Signed with the trusted key but for another file name.
    FileSigner::Sign(key, (root / "served" / "renamed.sh").string(), "other-name.sh");

    test::NginxServer server(root / "served");
    for (const Case& c : {Case{"unsigned.sh", false}, Case{"stranger.sh", false},
                          Case{"renamed.sh", false}, Case{"good.sh", true}}) {
        Fetch(server, c.name);
        EXPECT_EQ(mission->Thread().Status(), StatusFinished) << c.name;
    }
    // The signed one runs last; once it has run, any other would have run by then too.
    ASSERT_TRUE(test::WaitUntil([&] { return fs::exists(root / "ran-good.sh"); },
                                std::chrono::seconds(10)));
    // The file can appear before echo has finished writing it, so its content is polled too.
    ASSERT_TRUE(test::WaitUntil([&] { return ReadFile(root / "ran-good.sh") == "/SILENT\n"; }));
    EXPECT_FALSE(fs::exists(root / "ran-unsigned.sh"));
    EXPECT_FALSE(fs::exists(root / "ran-stranger.sh"));
    EXPECT_FALSE(fs::exists(root / "ran-renamed.sh"));
}

}  // namespace
}  // namespace plovermist
