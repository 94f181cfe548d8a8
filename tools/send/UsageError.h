#pragma once

#include <stdexcept>

namespace plovermist {

// A command line that plovermist-send cannot act on; the text says why, in one line.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace plovermist
