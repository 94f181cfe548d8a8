// A client running as another user (nobody) reaches the socket but is not served.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "PolledServer.h"
#include "TempDirectory.h"

namespace plovermist {
namespace {

namespace fs = std::filesystem;
using test::PolledServer;
using test::TempDirectory;

int ExitCodeOf(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ProbeCommand(const std::string& probe, const fs::path& directory, bool asNobody) {
    std::string command;
    if (asNobody) {
        command = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
    }
    return command + "'" + probe + "' '" + directory.string() + "' 10001";
}

TEST(ForeignPeer, IsClosedUnansweredAndTheHandlerNeverSeesIt) {
    if (::geteuid() != 0 || ::getpwnam("nobody") == nullptr) {
        GTEST_SKIP() << "needs root to run a client as nobody";
    }
    TempDirectory directory;
    // Let nobody reach the socket, so that only the peer check stands in its way.
    ASSERT_EQ(::chmod(directory.Path().c_str(), 0755), 0);
    PolledServer server(directory.Path());
    ASSERT_EQ(::chmod(server.Server().SocketPath().c_str(), 0777), 0);
    server.Start();

    EXPECT_EQ(ExitCodeOf(ProbeCommand(PLOVERMIST_IPC_PROBE, directory.Path(), true)), 1);
    EXPECT_TRUE(server.Received().empty());
    // The same probe as this user is served.
    EXPECT_EQ(
        ExitCodeOf(ProbeCommand(PLOVERMIST_IPC_PROBE, directory.Path(), false) + " >/dev/null"), 0);
    EXPECT_EQ(server.Received().size(), 1u);
}

}  // namespace
}  // namespace plovermist
