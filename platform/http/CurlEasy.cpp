/*
 * Ties one libcurl easy handle's life to this object, running the library's one-time setup before
 * the first handle is made.
 */
#include "platform/http/CurlEasy.h"

#include "platform/http/CurlLibrary.h"
#include "platform/http/HttpError.h"

namespace plovermist {

CurlEasy::CurlEasy() {
    InitCurlLibraryOnce();
    handle = curl_easy_init();
    if (handle == nullptr) {
        throw HttpError("libcurl cannot make a transfer handle");
    }
}

CurlEasy::~CurlEasy() {
    curl_easy_cleanup(handle);
}

}  // namespace plovermist
