#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace plovermist {

// The engine's one input record: which file to fetch, from where, under which name, into which
// directory. 909 bytes with no gaps; text fields are zero-terminated within their size. Whoever
// builds one zeroes all of it first and fills the fields with CopyText, so every byte behind a
// terminator is zero. It is always copied whole.
struct DownLoadRequest {
    std::uint8_t flag;      // 0 or 1; only the service's duplicate rule reads it
    char displayName[128];  // shown name; nothing in the engine reads it
    char fileName[260];     // name of the file; with localDir gives the temporary and final path
    char localDir[260];     // receiving directory, no trailing separator; empty: current dir
    char url[260];          // absolute URL to fetch; the key of duplicate detection

    static DownLoadRequest Zeroed() {
        DownLoadRequest request;
        std::memset(&request, 0, sizeof request);
        return request;
    }
};

static_assert(sizeof(DownLoadRequest) == 909);
static_assert(offsetof(DownLoadRequest, flag) == 0);
static_assert(offsetof(DownLoadRequest, displayName) == 1);
static_assert(offsetof(DownLoadRequest, fileName) == 129);
static_assert(offsetof(DownLoadRequest, localDir) == 389);
static_assert(offsetof(DownLoadRequest, url) == 649);

}  // namespace plovermist
