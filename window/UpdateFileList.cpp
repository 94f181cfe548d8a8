/*
 * Reads and writes the game client's fixed 1281-byte file-list record, whose layout the header's
 * static asserts pin down. AcceptedNames filters a block of any size down to bare file names, and
 * Encode builds a zero-filled record with names in slot order.
 */
#include "window/UpdateFileList.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace plovermist {

std::vector<std::string> UpdateFileList::AcceptedNames(const void* data, std::size_t size) {
    std::vector<std::string> names;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // A block that ends at or before byte 1280 holds no count byte, so nothing is read.
    if (bytes == nullptr || size <= offsetof(UpdateFileList, fileCount)) {
        return names;
    }
    std::size_t count = bytes[offsetof(UpdateFileList, fileCount)];
    // A count byte of 200, for instance, reads only the ten slots that exist.
    if (count > kSlots) {
        count = kSlots;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const char* slot = reinterpret_cast<const char*>(bytes + i * kSlotSize);
        // strnlen never reads past the slot's 128 bytes; a length of 128 means the slot has no
        // terminating zero.
        const std::size_t length = strnlen(slot, kSlotSize);
        if (length == 0 || length == kSlotSize) {
            continue;
        }
        const std::string_view name(slot, length);
        if (name == "." || name == ".." || name.find_first_of("/\\") != std::string_view::npos) {
            continue;
        }
        names.emplace_back(name);
    }
    return names;
}

std::vector<std::uint8_t> UpdateFileList::Encode(const std::vector<std::string>& names) {
    if (names.size() > kSlots) {
        throw std::length_error("too many file names for one list");
    }
    // Starts all zeros, so unused slots and each name's terminator need no writing.
    std::vector<std::uint8_t> record(kSize, 0);
    for (std::size_t i = 0; i < names.size(); ++i) {
        // At most 127 bytes, which leaves the slot's last byte zero as the terminator.
        if (names[i].size() > kSlotSize - 1) {
            throw std::length_error("file name too long for its slot: " + names[i]);
        }
        std::copy(names[i].begin(), names[i].end(), record.begin() + i * kSlotSize);
    }
    // names.size() is at most 10 here, so the narrowing cast keeps it exactly.
    record[offsetof(UpdateFileList, fileCount)] = static_cast<std::uint8_t>(names.size());
    return record;
}

}  // namespace plovermist
