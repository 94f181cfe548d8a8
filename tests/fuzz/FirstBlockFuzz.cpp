// Fuzzes the checks on an answer's first block against a plain restatement of the rule: at least
// 22 bytes, and neither "<html>" nor "<!DOCTYPE HTML PUBLIC" at the very start. Under the address
// sanitizer the block is an exact-size copy, so a read past `count` is reported.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/FirstBlock.h"

namespace {

bool Opens(const std::vector<char>& block, const char* prefix) {
    const std::size_t length = std::strlen(prefix);
    return block.size() >= length && std::memcmp(block.data(), prefix, length) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<char> block(data, data + size);
    const bool expected = block.size() >= plovermist::FirstBlock::kShortest &&
                          !Opens(block, "<html>") && !Opens(block, "<!DOCTYPE HTML PUBLIC");
    if (plovermist::FirstBlock::Passes(block.data(), block.size()) != expected) {
        std::abort();
    }
    return 0;
}
