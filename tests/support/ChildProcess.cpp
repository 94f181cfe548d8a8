/*
 * Starts a program as a child process with fork and execvpe, and follows its end through waitpid.
 * The constructor builds the argument and environment arrays before forking; the child then only
 * redirects descriptors 0 to 2, leaves the test's process group and executes. Running reaps
 * without blocking and stores the wait status in `status`; WaitForEnd and the destructor both rely
 * on that stored value, so waitpid is not called again once it is set. Run joins these parts: it
 * reads the child's standard output through a pipe until end of output or a deadline, then waits
 * out what is left of the same deadline.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace plovermist::test {
namespace {

// The part before the first '='; an entry without '=' yields the whole string, since find gives
// npos and substr then takes everything, so "PATH=/bin" gives "PATH".
std::string NameOf(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

// The test's own environment with `changes` laid over it.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& changes) {
    std::vector<std::string> merged;
    // Each inherited entry is dropped when any change has the same name, so changes {"HOME=/x"}
    // drops the test's HOME and appends "HOME=/x" at the end.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string name = NameOf(*entry);
        bool replaced = false;
        for (const std::string& change : changes) {
            replaced = replaced || NameOf(change) == name;
        }
        if (!replaced) {
            merged.emplace_back(*entry);
        }
    }
    // Changes are appended in their given order, so two changes with one name are both kept.
    merged.insert(merged.end(), changes.begin(), changes.end());
    return merged;
}

// The pointers point into `texts`, which must stay alive and unchanged until exec; the final null
// ends the array as exec requires.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

// An outFd of -1 sends standard output to /dev/null.
ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment,
                           const std::string& errorFile)
    : ChildProcess(argv, environment, errorFile, -1) {}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment,
                           const std::string& errorFile, int outFd) {
    // Everything is built before fork: the child only calls what is safe between fork and exec.
    std::vector<std::string> arguments = argv;
    std::vector<std::string> variables = MergedEnvironment(environment);
    std::vector<char*> argumentPointers = Pointers(arguments);
    std::vector<char*> variablePointers = Pointers(variables);
    // Both descriptors are opened close-on-exec; the copies dup2 makes on 0, 1 and 2 in the child
    // lose that flag and so survive exec. If the error file cannot be opened, `errors` is -1 and
    // the child writes standard error to /dev/null.
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const int errors = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    pid = ::fork();
    if (pid < 0) {
        ::close(devNull);
        ::close(errors);
        throw std::runtime_error("fork failed");
    }
    // In the child: when execvpe returns, it has failed, and _exit(127) ends the child without
    // running the test's exit handlers.
    if (pid == 0) {
        ::dup2(devNull, 0);
        ::dup2(outFd >= 0 ? outFd : devNull, 1);
        ::dup2(errors >= 0 ? errors : devNull, 2);
        // Its own process group, so that nothing sent to the test's group reaches it.
        ::setpgid(0, 0);
        ::execvpe(argumentPointers[0], argumentPointers.data(), variablePointers.data());
        ::_exit(127);
    }
    ::close(devNull);
    ::close(errors);
}

// A process already reaped by Running is left alone; otherwise SIGKILL and a blocking waitpid
// leave no zombie.
ChildProcess::~ChildProcess() {
    if (Running()) {
        ::kill(pid, SIGKILL);
        int ignored = 0;
        ::waitpid(pid, &ignored, 0);
    }
}

// waitpid with WNOHANG gives 0 while the child runs and its pid once it has ended; -1 (an error)
// also counts as not running but leaves `status` empty.
bool ChildProcess::Running() {
    if (status) {
        return false;
    }
    int wstatus = 0;
    const pid_t reaped = ::waitpid(pid, &wstatus, WNOHANG);
    if (reaped == pid) {
        status = wstatus;
        return false;
    }
    return reaped == 0;
}

// Polls every 10 ms; the deadline is checked only after a Running check, so a limit of zero still
// checks once.
std::optional<int> ChildProcess::WaitForEnd(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

ChildProcess::Result ChildProcess::Run(const std::vector<std::string>& argv,
                                       const std::vector<std::string>& environment,
                                       std::chrono::milliseconds limit) {
    int fds[2];
    // The pipe is close-on-exec; only the child's dup2 copy on descriptor 1 stays open across
    // exec.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    Result result;
    std::optional<int> status;
    {
        // The parent closes its write end right after the fork, so read sees end of output once
        // the child's copy closes. The child's destructor, at the end of this block, kills the
        // program if it still runs after the wait.
        ChildProcess child(argv, environment, "/dev/null", fds[1]);
        ::close(fds[1]);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd entry{fds[0], POLLIN, 0};
            // poll returns 0 on timeout and a negative value on error; both end the reading. The
            // time left is truncated to whole milliseconds, so 0.7 ms left counts as 0 and stops.
            if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            char buffer[4096];
            const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
            if (got <= 0) {
                break;  // end of output: the program has closed its end, usually by exiting
            }
            result.out.append(buffer, static_cast<std::size_t>(got));
        }
        // The wait gets only what remains of the one deadline, clamped to zero when reading has
        // used it up.
        status = child.WaitForEnd(std::max(std::chrono::milliseconds(0),
                                           std::chrono::duration_cast<std::chrono::milliseconds>(
                                               deadline - std::chrono::steady_clock::now())));
    }
    ::close(fds[0]);
    // exitCode keeps -1 after a timeout or a death by signal.
    if (status && WIFEXITED(*status)) {
        result.exitCode = WEXITSTATUS(*status);
    }
    return result;
}

}  // namespace plovermist::test
