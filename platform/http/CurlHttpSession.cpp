#include "platform/http/CurlHttpSession.h"

#include "platform/http/CurlHttpAnswer.h"

namespace plovermist {

CurlHttpSession::CurlHttpSession(const HttpSessionOptions& options) : options(options) {}

std::unique_ptr<IHttpAnswer> CurlHttpSession::OpenUrl(const std::string& url) {
    auto answer = std::make_unique<CurlHttpAnswer>(multi.Get(), interrupted, options, url);
    answer->WaitForHeaders();
    return answer;
}

void CurlHttpSession::Interrupt() {
    // The flag first: a worker that is not yet waiting sees it before it waits; one that is
    // waiting is woken and sees it then.
    interrupted.store(true, std::memory_order_release);
    curl_multi_wakeup(multi.Get());
}

void CurlHttpSession::Rearm() {
    interrupted.store(false, std::memory_order_release);
}

}  // namespace plovermist
