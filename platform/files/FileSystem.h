#pragma once

#include <optional>
#include <string>

#include "platform/files/FileDescriptor.h"

namespace plovermist {

// The few whole-file operations the engine and the window need, over POSIX calls.
class FileSystem {
public:
    // Creates one directory level (mode 0755 less the umask); failures, such as an existing
    // directory, are ignored.
    static void CreateDirectory(const std::string& path);
    // Deletes a file (not a directory); answers whether it did.
    static bool DeleteFile(const std::string& path);
    // Deletes a file or raises FileError with the reason (used where the failure is shown).
    static void RemoveFile(const std::string& path);
    // One atomic rename that replaces a file already at `to`; a failure leaves both as they were.
    static bool ReplaceFile(const std::string& from, const std::string& to);
    // Whether anything (file, directory, other) exists at the path; a dangling link counts.
    static bool Exists(const std::string& path);
    // The process's current directory; nothing when it cannot be had.
    static std::optional<std::string> CurrentDirectory();
    // The running executable's directory with a trailing '/'.
    static std::string ExecutableDirectory();
    // Opens a file read-only, close-on-exec; an invalid descriptor when it cannot.
    static FileDescriptor OpenReadOnly(const std::string& path);
};

}  // namespace plovermist
