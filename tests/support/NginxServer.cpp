/*
 * Runs a real nginx for tests. Each start attempt picks a free loopback port, writes a
 * configuration into a private temporary directory, spawns /usr/sbin/nginx in the foreground and
 * polls until the port accepts connections. The constructor makes up to five attempts, since the
 * port can be taken between probing and nginx binding it, and each attempt picks a new port and
 * rewrites the configuration. StopChild serves both an attempt that timed out and the destructor,
 * and `child` being -1 means there is nothing to stop; the destructor then removes the directory
 * with all nginx wrote.
 */
#include "support/NginxServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

// Passed unchanged to nginx as its environment.
extern char** environ;

namespace plovermist::test {
namespace {

using namespace std::chrono_literals;

// Owns one socket descriptor. Not copyable.
class ScopedSocket {
public:
    // A failed socket call leaves fd at -1; callers check Get before use.
    ScopedSocket() : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~ScopedSocket() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    ScopedSocket(const ScopedSocket&) = delete;
    ScopedSocket& operator=(const ScopedSocket&) = delete;

    int Get() const { return fd; }

private:
    int fd;
};

// Port 0 asks the system to choose; the port is stored in network byte order.
sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// A port that was free a moment ago; nginx may still lose it to another process, hence the
// retries of the caller.
std::uint16_t FreePort() {
    // Bound but never listened on; the probe closes on return, which frees the port for nginx.
    ScopedSocket probe;
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (probe.Get() < 0 ||
        ::bind(probe.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(probe.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::system_error(errno, std::generic_category(), "no free port");
    }
    return ntohs(address.sin_port);
}

// connect succeeds only once something listens on the port; the probe socket closes at once.
bool Accepts(std::uint16_t port) {
    ScopedSocket probe;
    const sockaddr_in address = Loopback(port);
    return probe.Get() >= 0 &&
           ::connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// Falls back to /tmp when TMPDIR is unset or empty; mkdtemp replaces the XXXXXX in `pattern` in
// place and creates the directory, which is then returned.
std::filesystem::path MakeTemporaryDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/plovermist-nginx-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    return pattern;
}

// daemon off and master_process off keep nginx a single foreground process, the spawned child
// itself, so kill and waitpid reach it. All temporary paths point into `directory`. A request for
// "/down/a.bin" serves root/a.bin; root is made absolute so the served directory does not depend
// on the working directory.
void WriteConfig(const std::filesystem::path& directory, const std::filesystem::path& root,
                 std::uint16_t port, const std::string& limitRate) {
    const std::string dir = directory.string();
    std::ofstream config(directory / "nginx.conf", std::ios::trunc);
    config << "daemon off;\n"
           << "master_process off;\n"
           << "worker_processes 1;\n"
           << "pid \"" << dir << "/nginx.pid\";\n"
           << "error_log \"" << dir << "/error.log\";\n"
           << "events { worker_connections 64; }\n"
           << "http {\n"
           << "    access_log off;\n"
           << "    client_body_temp_path \"" << dir << "/client_body\";\n"
           << "    proxy_temp_path \"" << dir << "/proxy\";\n"
           << "    fastcgi_temp_path \"" << dir << "/fastcgi\";\n"
           << "    uwsgi_temp_path \"" << dir << "/uwsgi\";\n"
           << "    scgi_temp_path \"" << dir << "/scgi\";\n"
           << "    default_type application/octet-stream;\n"
           << "    server {\n"
           << "        listen 127.0.0.1:" << port << ";\n"
           << "        location /down/ {\n"
           << "            alias \"" << std::filesystem::absolute(root).string() << "/\";\n";
    if (!limitRate.empty()) {
        config << "            limit_rate " << limitRate << ";\n";
    }
    config << "        }\n"
           << "    }\n"
           << "}\n";
    // flush reports any failed write on the stream.
    if (!config.flush()) {
        throw std::runtime_error("cannot write " + (directory / "nginx.conf").string());
    }
}

}  // namespace

// The directory is made first, in the initializer; when every attempt fails it is removed before
// the throw.
NginxServer::NginxServer(const std::filesystem::path& root, const std::string& limitRate)
    : directory(MakeTemporaryDirectory()) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (TryStart(root, limitRate)) {
            return;
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
    throw std::runtime_error("nginx did not start; see its error.log");
}

NginxServer::~NginxServer() {
    StopChild();
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

std::string NginxServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

bool NginxServer::TryStart(const std::filesystem::path& root, const std::string& limitRate) {
    port = FreePort();
    WriteConfig(directory, root, port, limitRate);

    const std::string prefix = directory.string() + "/";
    const std::string config = prefix + "nginx.conf";
    const std::string errorLog = prefix + "error.log";
    const std::string output = prefix + "output.log";
    // -p sets nginx's prefix, -c its configuration file and -e its error log.
    std::vector<std::string> arguments = {"/usr/sbin/nginx", "-p", prefix, "-c", config, "-e",
                                          errorLog};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input reads /dev/null, standard output is appended to output.log, and the dup2
    // points standard error at the same file.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // posix_spawn returns its error number instead of setting errno, which is why `spawned` goes
    // into the exception.
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // Reset so that StopChild signals no process.
        child = -1;
        throw std::system_error(spawned, std::generic_category(), "cannot run /usr/sbin/nginx");
    }

    // Polls with a deadline: nginx announces nothing when it is ready.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // An nginx that has ended is reaped here and the attempt fails so the caller retries on
        // another port.
        if (::waitpid(child, &status, WNOHANG) == child) {
            // It ended, most likely because another process took the port first.
            child = -1;
            return false;
        }
        if (Accepts(port)) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    // Not accepting within 10 s: stopped, and the attempt counts as failed.
    StopChild();
    return false;
}

// SIGTERM, then polling every 10 ms for up to 5 s; after that SIGKILL and a blocking waitpid. A
// waitpid error also ends the loop.
void NginxServer::StopChild() {
    if (child < 0) {
        return;
    }
    ::kill(child, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    child = -1;
}

}  // namespace plovermist::test
