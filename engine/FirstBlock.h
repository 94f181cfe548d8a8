#pragma once

#include <cstddef>

namespace plovermist {

// The checks an answer's first block must pass before anything is written: long enough to be a
// file, and not an HTML page by either of its two usual openings, compared byte for byte at the
// very start and never past the block's `count` bytes.
class FirstBlock {
public:
    static constexpr std::size_t kShortest = 22;

    static bool Passes(const char* data, std::size_t count);
};

}  // namespace plovermist
