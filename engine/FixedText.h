#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace plovermist {

// Copies text into a fixed-size character array, cut so that it fits together with its
// terminating zero, and zeroes every byte behind the text. Answers whether the whole text fit.
template <std::size_t N>
bool CopyText(char (&field)[N], std::string_view text) {
    static_assert(N > 0);
    const std::size_t count = text.size() < N ? text.size() : N - 1;
    std::memcpy(field, text.data(), count);
    std::memset(field + count, 0, N - count);
    return count == text.size();
}

// The text of a fixed-size field up to its terminator, never past the field's end.
template <std::size_t N>
std::string_view TextOf(const char (&field)[N]) {
    return std::string_view(field, strnlen(field, N));
}

}  // namespace plovermist
