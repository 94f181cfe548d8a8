#pragma once

#include <filesystem>

namespace plovermist {

// The per-user directory that holds the message socket and the instance lock. Other users must
// not be able to place or replace anything in it, so it is used only when it is a real
// directory (not a symbolic link) owned by the effective user with no access for group or
// others.
class RuntimeDirectory {
public:
    // XDG_RUNTIME_DIR when it is set and not empty; otherwise /tmp/plovermist-<uid>, created
    // with mode 0700 when missing. Either way checked as by Check. Raises IpcError.
    static std::filesystem::path Locate();

    // Raises IpcError unless `directory` is a directory, not a symbolic link, owned by the
    // effective user and closed to group and others.
    static void Check(const std::filesystem::path& directory);
};

}  // namespace plovermist
