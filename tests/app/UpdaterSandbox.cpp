/*
 * Gives each app test its own world: the constructor makes a fresh temporary directory and a
 * private runtime directory, Install puts copies of the program in it, and Start and Send run
 * processes whose environment points the display, runtime directory, download host and trusted
 * keys at this sandbox. UpdaterWindowOwners reads the window owners from the sandbox's X server,
 * and the destructor removes the whole tree.
 */
#include "UpdaterSandbox.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <sstream>
#include <stdexcept>

namespace plovermist::test {
namespace {

namespace fs = std::filesystem;

fs::path MakeTemporaryDirectory() {
    std::string pattern = "/tmp/plovermist-app-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so on success `pattern` is the path of the directory
    // it created.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    return pattern;
}

// The updater window's title as xdotool's search takes it, a whole-name regular expression.
constexpr const char* kTitlePattern = "^自动更新程序$";

}  // namespace

UpdaterSandbox::UpdaterSandbox()
    : directory(MakeTemporaryDirectory()), runtimeDirectory(directory / "run") {
    // mkdir fails when the path already exists, so a runtime directory that was not freshly made
    // here is never used.
    if (::mkdir(runtimeDirectory.c_str(), 0700) != 0) {
        throw std::runtime_error("cannot make " + runtimeDirectory.string());
    }
}

UpdaterSandbox::~UpdaterSandbox() {
    std::error_code ignored;
    // Errors are dropped so that a destructor never throws.
    fs::remove_all(directory, ignored);
}

fs::path UpdaterSandbox::Install(const std::string& name) {
    const fs::path program = directory / name / "plovermist";
    fs::create_directories(program.parent_path());
    // With default options copy_file fails on an existing target, so each `name` can be installed
    // only once per sandbox.
    fs::copy_file(PLOVERMIST_APP, program);
    return program;
}

std::vector<std::string> UpdaterSandbox::Environment(const std::string& downLoadHost,
                                                     const fs::path& trustedKeys) const {
    return {"DISPLAY=" + display.Name(),
            // Whatever the test runs under, the updater draws on the sandbox's X server.
            "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + runtimeDirectory.string(),
            "PLOVERMIST_DOWNLOAD_HOST=" + downLoadHost,
            "PLOVERMIST_TRUSTED_KEYS=" +
                (trustedKeys.empty() ? (directory / "no-keys").string() : trustedKeys.string())};
}

std::unique_ptr<ChildProcess> UpdaterSandbox::Start(const fs::path& program,
                                                    const std::vector<std::string>& args,
                                                    const std::string& downLoadHost,
                                                    const fs::path& trustedKeys) {
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<ChildProcess>(argv, Environment(downLoadHost, trustedKeys));
}

int UpdaterSandbox::Send(const std::vector<std::string>& args) {
    std::vector<std::string> argv{PLOVERMIST_SEND};
    argv.insert(argv.end(), args.begin(), args.end());
    return ChildProcess::Run(argv, Environment({}, {}), std::chrono::minutes(1)).exitCode;
}

std::vector<pid_t> UpdaterSandbox::UpdaterWindowOwners() const {
    const std::vector<std::string> environment{"DISPLAY=" + display.Name()};
    std::istringstream windows(
        ChildProcess::Run({"xdotool", "search", "--name", kTitlePattern}, environment).out);
    std::vector<pid_t> owners;
    for (std::string window; windows >> window;) {
        const auto owner = ChildProcess::Run({"xdotool", "getwindowpid", window}, environment);
        // A window whose pid xdotool cannot read counts as owner 0, so the list still has one
        // entry per window.
        owners.push_back(owner.exitCode == 0 ? static_cast<pid_t>(std::stol(owner.out)) : 0);
    }
    return owners;
}

}  // namespace plovermist::test
