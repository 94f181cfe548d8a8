// The whole update as the game client sees it: the plovermist program, a real nginx serving
// signed installers and an unsigned file, and plovermist-send giving it the list.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "UpdaterSandbox.h"
#include "support/NginxServer.h"
#include "support/WaitUntil.h"

namespace plovermist {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ChildProcess;
using test::NginxServer;
using test::UpdaterSandbox;
using test::WaitUntil;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// When the file's content was last written, as the kernel stamped it.
std::chrono::system_clock::time_point ModifiedAt(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return {};
    }
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) +
            std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

std::vector<std::string> TemporaryFilesUnder(const fs::path& directory) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        if (entry.path().extension() == ".DTM") {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

class UpdateFlow : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(served);
        fs::create_directories(trusted);
        fs::create_directories(ran);
        ASSERT_EQ(RunTool({PLOVERMIST_SIGN_TOOL, "keygen", secretKey.string(),
                           (trusted / "publisher.pub").string()}),
                  0);
        fs::create_directories(downLoad);
        WriteFile(downLoad / "UpDate.dll", "marker");
    }

    static int RunTool(const std::vector<std::string>& argv) {
        return ChildProcess::Run(argv, {}, 1min).exitCode;
    }

    // A signed installer of about `size` bytes that appends the arguments it was run with, as
    // one line, to the file of its own name in `ran`.
    void AddInstaller(const std::string& name, std::size_t size = 1000) {
        std::string script = "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + (ran / name).string() +
                             "'\n# The signature follows the text.\nexit\n";
        script.resize(std::max(size, script.size()), '#');
        WriteFile(served / name, script);
        ASSERT_EQ(
            RunTool({PLOVERMIST_SIGN_TOOL, "sign", secretKey.string(), (served / name).string()}),
            0);
    }

    // An unsigned script, padded to `size` bytes, that would leave a line in `ran` if it were
    // ever run.
    void AddUnsigned(const std::string& name, std::size_t size) {
        std::string content = "#!/bin/sh\necho opened >> '" + (ran / name).string() + "'\nexit\n";
        for (std::uint32_t x = 1; content.size() < size;) {
            x = x * 1103515245u + 12345u;
            content += static_cast<char>('a' + (x >> 16) % 26);
        }
        WriteFile(served / name, content);
    }

    std::unique_ptr<ChildProcess> StartUpdater(const NginxServer& server,
                                               const std::vector<std::string>& args = {}) {
        return sandbox.Start(program, args, "127.0.0.1:" + std::to_string(server.Port()), trusted);
    }

    UpdaterSandbox sandbox;
    const fs::path served = sandbox.Directory() / "served";
    const fs::path trusted = sandbox.Directory() / "trusted";
    const fs::path secretKey = sandbox.Directory() / "publisher.secret";
    const fs::path ran = sandbox.Directory() / "ran";
    const fs::path program = sandbox.Install("updater");
    const fs::path downLoad = program.parent_path() / "DownLoad";
};

TEST_F(UpdateFlow, EverythingArrivesInstallersRunOnceAndTheUpdaterEndsASecondAfterTheLastByte) {
    const std::vector<std::string> names{"patch1.sh", "patch2.sh", "patch3.sh", "media.pak"};
    // Installers of several blocks, served slowly, so that one starts while others are still
    // being written.
    AddInstaller(names[0], 24 << 10);
    AddInstaller(names[1], 48 << 10);
    AddInstaller(names[2], 96 << 10);
    AddUnsigned(names[3], 2 << 20);
    NginxServer server(served, "1m");
    // Arguments change nothing.
    const auto updater = StartUpdater(server, {"--help", "/SILENT"});

    std::vector<std::string> sendArgs{"--wait", "60"};
    sendArgs.insert(sendArgs.end(), names.begin(), names.end());
    ASSERT_EQ(sandbox.Send(sendArgs), 0);
    const auto status = updater->WaitForEnd(2min);
    // Seen at most a poll interval after the end, which only lengthens the measured pause.
    const auto endedAt = std::chrono::system_clock::now();

    ASSERT_TRUE(status) << "the updater did not end by itself";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    std::chrono::system_clock::time_point lastByte{};
    for (const std::string& name : names) {
        ASSERT_TRUE(fs::exists(downLoad / name)) << name;
        EXPECT_TRUE(ReadFile(downLoad / name) == ReadFile(served / name)) << name;
        lastByte = std::max(lastByte, ModifiedAt(downLoad / name));
    }
    EXPECT_GE(endedAt - lastByte, 900ms);
    EXPECT_FALSE(fs::exists(downLoad / "UpDate.dll"));
    EXPECT_TRUE(TemporaryFilesUnder(downLoad).empty());

    // The installers run detached and may still be starting.
    const std::vector<std::string> installers(names.begin(), names.end() - 1);
    EXPECT_TRUE(WaitUntil(
        [&] {
            return std::all_of(installers.begin(), installers.end(),
                               [&](const std::string& name) { return fs::exists(ran / name); });
        },
        30s));
    for (const std::string& name : installers) {
        EXPECT_EQ(ReadFile(ran / name), "/SILENT\n") << name;
    }
    EXPECT_FALSE(fs::exists(ran / names.back())) << "the unsigned file was opened";
}

TEST_F(UpdateFlow, AFailedFileKeepsTheWindowOpenUntilItIsClosed) {
    AddInstaller("patch1.sh");
    NginxServer server(served);
    const auto updater = StartUpdater(server);

    ASSERT_EQ(sandbox.Send({"--wait", "60", "patch1.sh", "missing.bin"}), 0);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(ran / "patch1.sh"); }, 60s));

    EXPECT_FALSE(updater->WaitForEnd(2s)) << "the window closed with a file missing";
    EXPECT_EQ(sandbox.UpdaterWindowOwners(), std::vector<pid_t>{updater->Pid()});
    ASSERT_EQ(sandbox.Send({"--close"}), 0);
    const auto status = updater->WaitForEnd(30s);
    ASSERT_TRUE(status) << "the close message did not end the updater";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_EQ(ReadFile(downLoad / "patch1.sh"), ReadFile(served / "patch1.sh"));
    EXPECT_FALSE(fs::exists(downLoad / "missing.bin"));
    EXPECT_TRUE(TemporaryFilesUnder(downLoad).empty());
    // Not everything arrived, so the marker stays.
    EXPECT_TRUE(fs::exists(downLoad / "UpDate.dll"));
}

}  // namespace
}  // namespace plovermist
