#pragma once

#include <stdexcept>
#include <string>

namespace plovermist {

// The single-instance lock could not be tried at all; carries the errno it failed with.
class InstanceError : public std::runtime_error {
public:
    InstanceError(const std::string& what, int error) : std::runtime_error(what), error(error) {}

    int Errno() const { return error; }

private:
    int error;
};

}  // namespace plovermist
