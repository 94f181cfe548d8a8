#pragma once

#include <string_view>

namespace plovermist {

// Checks that a file carries a valid signature of a trusted publisher for the name it was
// requested under. Never raises: a damaged, unsigned or untrusted file is simply not valid.
class ISignatureVerifier {
public:
    virtual ~ISignatureVerifier() = default;

    // Reads the open file `fd` from its start (positional reads; the file offset is not moved).
    virtual bool Verify(int fd, std::string_view signedName) = 0;
};

}  // namespace plovermist
