#pragma once

#include <curl/curl.h>

namespace plovermist {

// Owns one libcurl easy handle (one transfer). Not copyable.
class CurlEasy {
public:
    // Raises HttpError when libcurl cannot make a handle.
    CurlEasy();
    ~CurlEasy();
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

    CURL* Get() const { return handle; }

private:
    CURL* handle;
};

}  // namespace plovermist
