#pragma once

#include <memory>
#include <string>

#include "platform/http/IHttpAnswer.h"

namespace plovermist {

// One transfer's own HTTP session: opens one answer at a time.
class IHttpSession {
public:
    virtual ~IHttpSession() = default;

    // Sends a GET for `url` and waits for the answer's status and headers. Raises HttpError when
    // no answer can be had or its status after redirects is not 2xx.
    virtual std::unique_ptr<IHttpAnswer> OpenUrl(const std::string& url) = 0;

    // May be called from any thread. Wakes an OpenUrl or Read blocked in the network, and makes
    // every later one raise HttpError with Interrupted() true, until Rearm.
    virtual void Interrupt() = 0;

    // Clears an earlier Interrupt. Called by the session's own thread before it starts work, when
    // no Interrupt can be under way.
    virtual void Rearm() = 0;
};

}  // namespace plovermist
