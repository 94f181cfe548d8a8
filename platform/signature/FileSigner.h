#pragma once

#include <string>
#include <string_view>

#include "platform/signature/SigningKey.h"

namespace plovermist {

// Signs a file in place by appending a SignatureTrailer over its present bytes.
class FileSigner {
public:
    // Raises SignatureError when the name is not 1 to 255 bytes, the file cannot be read or
    // written, or it already ends in a trailer: a second signature would sign the first as
    // payload, so signing again is refused rather than stacked. A failed append is cut off again,
    // leaving the file as it was.
    static void Sign(const SigningKey& key, const std::string& path, std::string_view signedName);
};

}  // namespace plovermist
