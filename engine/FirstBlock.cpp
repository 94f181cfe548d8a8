/*
 * Decides whether an answer's first block may be written: at least kShortest bytes, and not
 * starting with either HTML opening.
 */
#include "engine/FirstBlock.h"

#include <string_view>

namespace plovermist {
namespace {

constexpr std::string_view kHtmlTag = "<html>";
constexpr std::string_view kHtmlDoctype = "<!DOCTYPE HTML PUBLIC";

bool StartsWith(const char* data, std::size_t count, std::string_view prefix) {
    // The length is checked before the compare, so no byte past count is read; the match is
    // case-sensitive, so "<HTML>" passes.
    return count >= prefix.size() && std::string_view(data, prefix.size()) == prefix;
}

}  // namespace

bool FirstBlock::Passes(const char* data, std::size_t count) {
    return count >= kShortest && !StartsWith(data, count, kHtmlTag) &&
           !StartsWith(data, count, kHtmlDoctype);
}

}  // namespace plovermist
