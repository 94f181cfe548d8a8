#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plovermist {

// The file list the game client sends: ten slots of 128 bytes, each a zero-terminated bare file
// name (an empty slot starts with zero), then the count of slots to read.
struct UpdateFileList {
    static constexpr std::size_t kSlots = 10;
    static constexpr std::size_t kSlotSize = 128;
    static constexpr std::size_t kSize = kSlots * kSlotSize + 1;

    char fileNames[kSlots][kSlotSize];  // slot i at offset i * 128
    std::uint8_t fileCount;             // how many slots, from slot 0 on, to read

    // The names to queue, in slot order, from a data block of any size. Only slots wholly inside
    // the block are read, and the count only when the block holds it (else no slot); a count
    // above ten reads ten. Skipped: empty slots, slots without a terminating zero, and names that
    // would point elsewhere than a file in the download directory ("/", "\", ".", "..").
    static std::vector<std::string> AcceptedNames(const void* data, std::size_t size);

    // The record for `names`, in order, as a game client sends it. Raises std::length_error for
    // more than kSlots names or a name longer than kSlotSize - 1 bytes, which it cannot carry.
    static std::vector<std::uint8_t> Encode(const std::vector<std::string>& names);
};

static_assert(sizeof(UpdateFileList) == UpdateFileList::kSize);
static_assert(offsetof(UpdateFileList, fileNames) == 0);
static_assert(offsetof(UpdateFileList, fileCount) == 1280);

}  // namespace plovermist
