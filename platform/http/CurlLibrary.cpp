#include "platform/http/CurlLibrary.h"

#include <curl/curl.h>

#include "platform/http/HttpError.h"

namespace plovermist {

void InitCurlLibraryOnce() {
    // curl_global_cleanup is never called: transfers that are still running when the process
    // exits end with it, and cleaning up under them would crash the exit.
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK) {
        throw HttpError(std::string("libcurl cannot start: ") + curl_easy_strerror(result));
    }
}

}  // namespace plovermist
