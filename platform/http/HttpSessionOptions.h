#pragma once

#include <chrono>

namespace plovermist {

// Limits of a session. The defaults are the product's; tests shorten them.
struct HttpSessionOptions {
    std::chrono::milliseconds connectTimeout{std::chrono::seconds(30)};  // to open a connection
    std::chrono::milliseconds stallTimeout{std::chrono::seconds(60)};    // no byte for this long
    long maxRedirects = 10;                                              // followed, then failed
};

}  // namespace plovermist
