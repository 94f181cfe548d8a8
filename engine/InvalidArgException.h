#pragma once

#include <stdexcept>

namespace plovermist {

// A bad index or size given to an engine container.
class InvalidArgException : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

}  // namespace plovermist
