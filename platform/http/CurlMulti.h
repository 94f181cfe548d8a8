#pragma once

#include <curl/curl.h>

namespace plovermist {

// Owns one libcurl multi handle, the loop that drives a session's transfers. Not copyable.
class CurlMulti {
public:
    // Raises HttpError when libcurl cannot make a handle.
    CurlMulti();
    ~CurlMulti();
    CurlMulti(const CurlMulti&) = delete;
    CurlMulti& operator=(const CurlMulti&) = delete;

    CURLM* Get() const { return handle; }

private:
    CURLM* handle;
};

}  // namespace plovermist
