#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plovermist {

// The file list record that a game client sends with WM_COPYDATA, 1281 bytes: kSlots slots
// of kSlotSize bytes, each one zero-terminated name (a slot starting with zero is empty),
// then one unsigned byte that counts the slots to read from slot 0 on.
class UpdateFileList {
public:
    static constexpr std::size_t kSlots = 10;
    static constexpr std::size_t kSlotSize = 128;
    static constexpr std::size_t kSize = kSlots * kSlotSize + 1;

    // The record for `names`, in order. Raises std::length_error for more than kSlots names
    // or a name longer than kSlotSize - 1 bytes, which the record cannot carry.
    static std::vector<std::uint8_t> Encode(const std::vector<std::string>& names);
};

}  // namespace plovermist
