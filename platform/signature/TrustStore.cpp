/*
 * Builds the list of trusted publisher keys from the "*.pub" files of one directory and answers
 * whether a given key is among them. Load never raises: an unreadable directory gives an empty
 * store, and an unreadable, oversized or malformed key file is skipped. Contains compares whole
 * keys with a linear search.
 */
#include "platform/signature/TrustStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/files/FileDescriptor.h"
#include "platform/files/FileSystem.h"

namespace plovermist {
namespace {

constexpr std::size_t kMaxKeyFile = 4096;

// Accepts only a regular file of at most kMaxKeyFile bytes. It reads from offset 0 up to the
// buffer size, stops at end of file, and leaves the exact format check to PublisherKey::Parse.
std::optional<PublisherKey> ReadKeyFile(const std::string& path) {
    const FileDescriptor fd = FileSystem::OpenReadOnly(path);
    struct stat info;
    if (!fd.IsValid() || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size > static_cast<off_t>(kMaxKeyFile)) {
        return std::nullopt;
    }
    char text[kMaxKeyFile];
    std::size_t filled = 0;
    while (filled < sizeof text) {
        const ssize_t got =
            ::pread(fd.Get(), text + filled, sizeof text - filled, static_cast<off_t>(filled));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    return PublisherKey::Parse(std::string_view(text, filled));
}

}  // namespace

std::string TrustStore::DefaultDirectory() {
    // A non-empty PLOVERMIST_TRUSTED_KEYS overrides the default; an empty value counts as unset.
    const char* configured = std::getenv("PLOVERMIST_TRUSTED_KEYS");
    if (configured != nullptr && *configured != '\0') {
        return configured;
    }
    return FileSystem::ExecutableDirectory() + "trusted-publishers/";
}

TrustStore TrustStore::Load(const std::string& directory) {
    TrustStore store;
    try {
        std::error_code error;
        std::filesystem::directory_iterator entries(directory, error);
        if (error) {
            return store;
        }
        for (const auto& entry : entries) {
            const std::string name = entry.path().filename().string();
            // Needs at least one character before ".pub", and skips hidden names such as ".x.pub".
            if (name.size() <= 4 || name.front() == '.' || !name.ends_with(".pub")) {
                continue;
            }
            if (auto key = ReadKeyFile(entry.path().string())) {
                store.keys.push_back(*key);
            }
        }
    } catch (...) {
        // A directory that changes or fails while listed counts as what was read of it so far.
    }
    return store;
}

bool TrustStore::Contains(const PublisherKey& key) const {
    // Duplicate keys in the list do no harm, since find stops at the first match.
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace plovermist
