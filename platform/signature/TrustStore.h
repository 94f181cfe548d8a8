#pragma once

#include <string>
#include <vector>

#include "platform/signature/PublisherKey.h"

namespace plovermist {

// The trusted publishers' public keys, one "*.pub" file each (see PublisherKey for the form) in
// the trust directory. Files of another name, malformed files and files over 4 KiB are passed
// over; a missing or unreadable directory is an empty store, in which nothing verifies.
class TrustStore {
public:
    // PLOVERMIST_TRUSTED_KEYS when it is set and not empty, else the executable's directory
    // followed by "trusted-publishers/".
    static std::string DefaultDirectory();
    // Never raises.
    static TrustStore Load(const std::string& directory);

    bool Contains(const PublisherKey& key) const;
    std::size_t Size() const { return keys.size(); }

private:
    std::vector<PublisherKey> keys;  // in the directory's listing order; duplicates harmless
};

}  // namespace plovermist
