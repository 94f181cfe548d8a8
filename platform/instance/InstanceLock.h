#pragma once

#include <filesystem>
#include <optional>

#include "platform/files/FileDescriptor.h"

namespace plovermist {

// The guard that lets one updater run at a time: an exclusive flock on "Plovermist.lock" in
// the runtime directory, held while the object lives. The kernel drops it when the holder's
// process ends in any way, so a lock left by a killed updater is simply taken by the next.
class InstanceLock {
public:
    static constexpr const char* kFileName = "Plovermist.lock";

    // Takes the lock without waiting. Nothing when another process (or another InstanceLock)
    // holds it. Raises InstanceError when the lock file cannot be opened or locked for any
    // other reason.
    static std::optional<InstanceLock> TryTake(const std::filesystem::path& directory);

    InstanceLock(InstanceLock&&) noexcept = default;
    InstanceLock& operator=(InstanceLock&&) noexcept = default;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    explicit InstanceLock(FileDescriptor file) : file(std::move(file)) {}

    // The open lock file; closing it releases the lock. The file itself stays behind, empty.
    FileDescriptor file;
};

}  // namespace plovermist
