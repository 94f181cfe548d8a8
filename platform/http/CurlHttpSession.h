#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/http/CurlMulti.h"
#include "platform/http/HttpSessionOptions.h"
#include "platform/http/IHttpSession.h"

namespace plovermist {

// An HTTP session over one libcurl multi handle, driven by the thread that calls OpenUrl and
// Read; only Interrupt comes from other threads. Every answer it opens must be destroyed before
// the session.
class CurlHttpSession : public IHttpSession {
public:
    explicit CurlHttpSession(const HttpSessionOptions& options = {});

    std::unique_ptr<IHttpAnswer> OpenUrl(const std::string& url) override;
    void Interrupt() override;
    void Rearm() override;

private:
    // Limits handed to every answer.
    HttpSessionOptions options;
    // The loop every answer's transfer joins; made with the session so that Interrupt always
    // has something to wake.
    CurlMulti multi;
    // Set by Interrupt, cleared by Rearm; answers check it before and after every wait.
    std::atomic<bool> interrupted{false};
};

}  // namespace plovermist
