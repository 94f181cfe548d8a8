#pragma once

#include <stdexcept>
#include <string>

namespace plovermist {

// Every failure of the HTTP layer: no answer, a network failure while reading, a status that is
// not 2xx after redirects, a time-out. Interrupted() tells a read that was woken on purpose by
// IHttpSession::Interrupt from a real failure.
class HttpError : public std::runtime_error {
public:
    explicit HttpError(const std::string& what, bool interrupted = false)
        : std::runtime_error(what), interrupted(interrupted) {}

    bool Interrupted() const { return interrupted; }

private:
    bool interrupted;
};

}  // namespace plovermist
