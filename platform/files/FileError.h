#pragma once

#include <stdexcept>
#include <string>

namespace plovermist {

// A failed file operation; carries the errno it failed with.
class FileError : public std::runtime_error {
public:
    FileError(const std::string& what, int error) : std::runtime_error(what), error(error) {}

    int Errno() const { return error; }

private:
    int error;
};

}  // namespace plovermist
