#pragma once

#include <sys/types.h>
#include <cstdint>
#include <filesystem>
#include <string>

namespace plovermist::test {

// A real nginx (/usr/sbin/nginx) run as a child process on a free 127.0.0.1 port, serving one
// directory at "/down/". Its configuration, logs and temporary files live in a directory of its
// own that goes with it. The constructor returns once nginx accepts connections; the destructor
// stops and reaps it.
class NginxServer {
public:
    // `limitRate` is nginx's limit_rate for the served files ("256k"); empty for none. Raises
    // std::runtime_error when nginx does not come up.
    explicit NginxServer(const std::filesystem::path& root, const std::string& limitRate = {});
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    std::uint16_t Port() const { return port; }
    // "http://127.0.0.1:<port>" followed by `path`, which starts with '/'.
    std::string Url(const std::string& path) const;

private:
    bool TryStart(const std::filesystem::path& root, const std::string& limitRate);
    void StopChild();

    // Holds nginx.conf, the logs, the pid file and nginx's temporary directories.
    std::filesystem::path directory;
    // The running nginx; -1 when none.
    pid_t child = -1;
    std::uint16_t port = 0;
};

}  // namespace plovermist::test
