// Fuzzes the file-list intake on raw message bytes of any size. Every accepted name must be a
// bare file name from a slot wholly inside the block, and no more names than slots may come out.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "window/UpdateFileList.h"

using plovermist::UpdateFileList;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size copy, so the address sanitizer sees any read past the block.
    const std::vector<std::uint8_t> block(data, data + size);
    const std::vector<std::string> names =
        UpdateFileList::AcceptedNames(block.data(), block.size());
    if (names.size() > UpdateFileList::kSlots) {
        std::abort();
    }
    if (size < sizeof(UpdateFileList) && !names.empty()) {
        std::abort();  // the count byte is not in the block: no slot may be read
    }
    for (const std::string& name : names) {
        const bool bare = !name.empty() && name.size() < UpdateFileList::kSlotSize && name != "." &&
                          name != ".." &&
                          name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
        if (!bare) {
            std::abort();
        }
    }
    return 0;
}
