#pragma once

#include <stdexcept>
#include <string>

namespace plovermist {

// A failure of the publisher's side: a key file that cannot be read, written or parsed, or a file
// that cannot be signed. Verification never raises; it answers false.
class SignatureError : public std::runtime_error {
public:
    explicit SignatureError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace plovermist
