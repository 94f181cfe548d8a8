#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/http/HttpError.h"
#include "platform/http/IHttpSession.h"
#include "support/Gate.h"

namespace plovermist::test {

// A session with no network behind it: OpenUrl fails at once, or, when told to, blocks until the
// session is interrupted, as a connect to a silent server would.
class StubHttpSession final : public IHttpSession {
public:
    explicit StubHttpSession(bool blockUntilInterrupted) : block(blockUntilInterrupted) {}

    std::unique_ptr<IHttpAnswer> OpenUrl(const std::string& url) override {
        if (block) {
            interrupted.Wait();
            throw HttpError("interrupted: " + url, true);
        }
        throw HttpError("no network: " + url);
    }

    void Interrupt() override { interrupted.Open(); }
    void Rearm() override {}

private:
    bool block;
    Gate interrupted;
};

}  // namespace plovermist::test
