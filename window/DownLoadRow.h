#pragma once

#include <cstdint>

namespace plovermist {

// What the caller hands to the download list for one row; the list copies the cell texts out of
// it during the call and keeps no link to it.
struct DownLoadRow {
    char name[512];        // file name, UTF-8, zero-terminated; the row's key (compared byte for
                           // byte, case matters; an empty name never matches)
    std::uint32_t sizeKB;  // file size in whole KB (bytes shifted right by 10); 0 while unknown
    std::uint32_t doneKB;  // bytes received so far in whole KB (shifted right by 10)
};

}  // namespace plovermist
