/*
 * Gives each test a fresh directory made by mkdtemp under /tmp and deletes it, with everything in
 * it, when the object is destroyed; copying is disabled so only one object ever removes it.
 */
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace plovermist::test {

// A fresh directory of mode 0700 under /tmp, removed with everything in it.
class TempDirectory {
public:
    TempDirectory() {
        std::string pattern = "/tmp/plovermist-ipc-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, which is why the pattern is a mutable string that
        // is read back as the path afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path = pattern;
    }
    ~TempDirectory() {
        // The error_code overload keeps the destructor from throwing if removal fails.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::filesystem::path& Path() const { return path; }

private:
    std::filesystem::path path;
};

}  // namespace plovermist::test
