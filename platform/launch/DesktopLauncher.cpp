#include "platform/launch/DesktopLauncher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/files/FileDescriptor.h"

extern char** environ;

namespace plovermist {
namespace {

bool IsProgram(int fd) {
    unsigned char head[4] = {};
    ssize_t got;
    do {
        got = ::pread(fd, head, sizeof head, 0);
    } while (got < 0 && errno == EINTR);
    if (got >= 4 && std::memcmp(head,
                                "\x7f"
                                "ELF",
                                4) == 0) {
        return true;
    }
    return got >= 2 && head[0] == '#' && head[1] == '!';
}

void MakeExecutableByOwner(int fd) {
    struct stat info;
    if (::fstat(fd, &info) == 0 && (info.st_mode & S_IXUSR) == 0) {
        ::fchmod(fd, (info.st_mode & 07777) | S_IXUSR);
    }
}

// The first executable regular file named `name` in PATH's absolute directories. Empty and
// relative entries (which would mean the current directory) are passed over.
std::string FindInPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) {
        return {};
    }
    std::string_view rest(path);
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (dir.empty() || dir.front() != '/') {
            continue;
        }
        std::string candidate = std::string(dir) + "/" + std::string(name);
        struct stat info;
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

// What the started process runs: a program through an open descriptor, or a file by its path.
// Everything is prepared before the fork, so that the children make only async-signal-safe
// calls: the process may have other threads, whose locks a child inherits held.
struct Start {
    int programFd;        // run through this descriptor when not negative
    const char* program;  // else run this path
    char* const* argv;    // null-terminated
    int devNull;          // open read-write on /dev/null
};

// How long a started program waits for its file to stop being written elsewhere: up to
// 200 tries 10 ms apart.
constexpr int kBusyRetries = 200;
constexpr long kBusyPauseNs = 10'000'000;

// Closes every descriptor from 3 up, except `keep` (none when negative).
void CloseAllBut(int keep) {
    if (keep < 0) {
        ::close_range(3, ~0U, 0);
        return;
    }
    if (keep > 3) {
        ::close_range(3, static_cast<unsigned>(keep) - 1, 0);
    }
    ::close_range(static_cast<unsigned>(keep) + 1, ~0U, 0);
}

[[noreturn]] void RunInGrandchild(const Start& start) {
    for (int stream = 0; stream < 3; ++stream) {
        if (::dup2(start.devNull, stream) < 0) {
            ::_exit(127);
        }
    }
    // A started program should not inherit this process's blocked or ignored signals.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaults;
    std::memset(&defaults, 0, sizeof defaults);
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        ::sigaction(signal, &defaults, nullptr);  // fails harmlessly for SIGKILL and the like
    }
    if (start.programFd >= 0) {
        // A copy without close-on-exec: for a "#!" script the kernel hands the interpreter
        // "/dev/fd/N", which must still be open after the exec.
        const int execFd = ::fcntl(start.programFd, F_DUPFD, 3);
        if (execFd < 0) {
            ::_exit(127);
        }
        // Every other descriptor goes now, not at the exec: among them may be another
        // transfer's file still open for writing, which keeps that file from being run.
        CloseAllBut(execFd);
        // Conversely this file may still be open for writing in a process forked by another
        // thread a moment ago (its descriptors go at its own exec); the exec then fails with
        // ETXTBSY until that process has moved on.
        for (int attempt = 0; attempt < kBusyRetries; ++attempt) {
            ::fexecve(execFd, start.argv, environ);
            if (errno != ETXTBSY) {
                break;
            }
            const timespec pause{0, kBusyPauseNs};
            ::nanosleep(&pause, nullptr);
        }
    } else {
        CloseAllBut(-1);
        ::execve(start.program, start.argv, environ);
    }
    ::_exit(127);
}

void StartDetached(const Start& start) {
    const pid_t child = ::fork();
    if (child < 0) {
        return;
    }
    if (child == 0) {
        // The intermediate child: a new session, then the grandchild, then gone at once so that
        // init adopts the grandchild and reaps it.
        if (::setsid() < 0) {
            ::_exit(1);
        }
        const pid_t grandchild = ::_Fork();
        if (grandchild == 0) {
            RunInGrandchild(start);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

void DesktopLauncher::Open(int fd, const std::string& path, const std::string& argument) {
    try {
        struct stat info;
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            return;
        }
        const FileDescriptor devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
        if (!devNull.IsValid()) {
            return;
        }
        if (IsProgram(fd)) {
            MakeExecutableByOwner(fd);
            char* const argv[] = {const_cast<char*>(path.c_str()),
                                  const_cast<char*>(argument.c_str()), nullptr};
            StartDetached(Start{fd, nullptr, argv, devNull.Get()});
            return;
        }
        const std::string opener = FindInPath("xdg-open");
        if (opener.empty()) {
            return;
        }
        // A relative path starting with '-' would read as an option.
        const std::string target = path.starts_with("-") ? "./" + path : path;
        char* const argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(target.c_str()),
                              nullptr};
        StartDetached(Start{-1, opener.c_str(), argv, devNull.Get()});
    } catch (...) {
        // Results are ignored: a launch that cannot even be prepared is simply not made.
    }
}

}  // namespace plovermist
