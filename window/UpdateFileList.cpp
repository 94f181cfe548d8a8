#include "window/UpdateFileList.h"

#include <cstring>
#include <string_view>

namespace plovermist {

std::vector<std::string> UpdateFileList::AcceptedNames(const void* data, std::size_t size) {
    std::vector<std::string> names;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (bytes == nullptr || size <= offsetof(UpdateFileList, fileCount)) {
        return names;
    }
    std::size_t count = bytes[offsetof(UpdateFileList, fileCount)];
    if (count > kSlots) {
        count = kSlots;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const char* slot = reinterpret_cast<const char*>(bytes + i * kSlotSize);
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

}  // namespace plovermist
