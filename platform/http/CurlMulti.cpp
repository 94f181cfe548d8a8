/*
 * Makes and frees one libcurl multi handle; the constructor raises HttpError rather than keep a
 * null one.
 */
#include "platform/http/CurlMulti.h"

#include "platform/http/CurlLibrary.h"
#include "platform/http/HttpError.h"

namespace plovermist {

CurlMulti::CurlMulti() {
    // libcurl must be set up before its first handle is made.
    InitCurlLibraryOnce();
    handle = curl_multi_init();
    if (handle == nullptr) {
        throw HttpError("libcurl cannot make a transfer loop");
    }
}

CurlMulti::~CurlMulti() {
    curl_multi_cleanup(handle);
}

}  // namespace plovermist
