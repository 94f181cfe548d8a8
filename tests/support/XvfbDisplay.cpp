/*
 * Starts a private Xvfb server as a child process and learns the display number it picked through
 * a pipe whose write end is handed over with -displayfd. The constructor forks and execs Xvfb,
 * then reads from the pipe until a newline, a closed pipe or a 30 second deadline. Stop kills and
 * reaps the child and sets child to -1. The failing constructor and the destructor both call it,
 * and a second call does nothing.
 */
#include "support/XvfbDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace plovermist::test {

XvfbDisplay::XvfbDisplay() {
    int fds[2];
    // O_CLOEXEC keeps both ends out of every exec'd program by default; only the write end is made
    // inheritable again, and only in the forked child.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Built before fork: the child only calls what is safe between fork and exec.
    const std::string fdText = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",    "-displayfd", fdText.c_str(), "-nolisten", "tcp",
                          "-screen", "0",          "640x480x24",   nullptr};
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    child = ::fork();
    // In the child, standard streams go to /dev/null and the write end loses close-on-exec so Xvfb
    // inherits it. Exit status 127 marks an exec that failed.
    if (child == 0) {
        ::dup2(devNull, 0);
        ::dup2(devNull, 1);
        ::dup2(devNull, 2);
        ::fcntl(fds[1], F_SETFD, 0);
        ::execvp("Xvfb", const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(devNull);
    ::close(fds[1]);
    // Xvfb writes the display number it took, then a newline, once it is ready.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The parent's own write end is closed above, so an Xvfb that dies or never starts gives
    // end-of-file and ends the loop instead of leaving it waiting until the deadline.
    while (child > 0 && (number.empty() || number.back() != '\n') &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fds[0], POLLIN, 0};
        // One second poll timeout: the deadline is rechecked at least once a second even when
        // nothing is written, and a poll error just retries.
        if (::poll(&entry, 1, 1000) <= 0) {
            continue;
        }
        char buffer[16];
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        number.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    if (number.empty() || number.back() != '\n') {
        Stop();
        throw std::runtime_error("Xvfb did not start");
    }
    // Example: Xvfb writes "1\n", the newline is dropped, and name becomes ":1".
    number.pop_back();
    name = ":" + number;
}

XvfbDisplay::~XvfbDisplay() {
    Stop();
}

void XvfbDisplay::Stop() {
    if (child > 0) {
        ::kill(child, SIGTERM);
        ::waitpid(child, nullptr, 0);
        child = -1;
    }
}

}  // namespace plovermist::test
