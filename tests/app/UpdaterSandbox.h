#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/XvfbDisplay.h"

namespace plovermist::test {

// Where an updater process runs in a test: a fresh temporary directory holding copies of the
// plovermist program (each copy's directory is its exeDir), a runtime directory of its own
// (mode 0700) for the lock and the socket, and a private X server. The processes started here
// see these in place of the user's display, runtime directory and settings.
class UpdaterSandbox {
public:
    // Raises std::runtime_error when the directory or the X server cannot be made.
    UpdaterSandbox();
    ~UpdaterSandbox();
    UpdaterSandbox(const UpdaterSandbox&) = delete;
    UpdaterSandbox& operator=(const UpdaterSandbox&) = delete;

    const std::filesystem::path& Directory() const { return directory; }
    const std::filesystem::path& RuntimeDirectory() const { return runtimeDirectory; }
    const std::string& DisplayName() const { return display.Name(); }

    // A copy of the plovermist program in the new directory `name`; answers the copy's path.
    std::filesystem::path Install(const std::string& name);

    // Runs an installed copy with `args`, the download server `downLoadHost` ("host:port")
    // and the trusted keys in `trustedKeys`.
    std::unique_ptr<ChildProcess> Start(const std::filesystem::path& program,
                                        const std::vector<std::string>& args = {},
                                        const std::string& downLoadHost = "127.0.0.1:1",
                                        const std::filesystem::path& trustedKeys = {});

    // Runs plovermist-send with `args` against this sandbox's runtime directory and answers
    // its exit code (-1 when it did not end within a minute).
    int Send(const std::vector<std::string>& args);

    // The process ids owning the windows titled as the updater window, as _NET_WM_PID says.
    std::vector<pid_t> UpdaterWindowOwners() const;

private:
    std::vector<std::string> Environment(const std::string& downLoadHost,
                                         const std::filesystem::path& trustedKeys) const;

    // The temporary directory; removed with everything in it.
    std::filesystem::path directory;
    // `directory` / "run", mode 0700.
    std::filesystem::path runtimeDirectory;
    XvfbDisplay display;
};

}  // namespace plovermist::test
