/*
 * Builds the fixed-size file list record. The zero-filled buffer leaves each name's terminator and
 * every unused slot as zeros, and the last byte holds the count, so {"a", "b"} puts 'a' at 0, 'b'
 * at 128 and 2 at 1280.
 */
#include "tools/send/UpdateFileList.h"

#include <algorithm>
#include <stdexcept>

namespace plovermist {

std::vector<std::uint8_t> UpdateFileList::Encode(const std::vector<std::string>& names) {
    if (names.size() > kSlots) {
        throw std::length_error("too many file names for one list");
    }
    std::vector<std::uint8_t> record(kSize, 0);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].size() > kSlotSize - 1) {
            throw std::length_error("file name too long for its slot: " + names[i]);
        }
        std::copy(names[i].begin(), names[i].end(), record.begin() + i * kSlotSize);
    }
    record[kSlots * kSlotSize] = static_cast<std::uint8_t>(names.size());
    return record;
}

}  // namespace plovermist
