#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace plovermist::test {

// A program run by a test as a process of its own, with the test's environment plus the given
// "NAME=value" entries (which replace variables of the same name), standard input on /dev/null
// and standard error appended to a file the test names (by default /dev/null). The destructor kills
// it if it still runs and always reaps it, so a failing test leaves no process behind.
class ChildProcess {
public:
    // What a program run to its end printed, and how it ended.
    struct Result {
        int exitCode = -1;  // -1 when it was killed by a signal or did not end in time
        std::string out;    // its standard output
    };

    // Starts argv[0], searched in PATH. Raises std::runtime_error when no process can be made;
    // a program that cannot be executed exits with 127.
    explicit ChildProcess(const std::vector<std::string>& argv,
                          const std::vector<std::string>& environment = {},
                          const std::string& errorFile = "/dev/null");
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Runs a program to its end and collects its output; kills it after `limit`.
    static Result Run(const std::vector<std::string>& argv,
                      const std::vector<std::string>& environment = {},
                      std::chrono::milliseconds limit = std::chrono::seconds(30));

    pid_t Pid() const { return pid; }
    // False once the process has ended (it is then reaped).
    bool Running();
    // The wait status once the process has ended; nothing if it still runs after `limit`.
    std::optional<int> WaitForEnd(std::chrono::milliseconds limit);

private:
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                 const std::string& errorFile, int outFd);

    pid_t pid = -1;
    std::optional<int> status;  // the wait status, once reaped
};

}  // namespace plovermist::test
