#pragma once

#include <functional>
#include <memory>

#include "platform/http/IHttpSession.h"
#include "platform/launch/ILauncher.h"
#include "platform/signature/ISignatureVerifier.h"

namespace plovermist {

// What a transfer needs of the platform beyond plain file calls. The owner of the service keeps
// the verifier and the launcher alive for the service's whole life; both are called from worker
// threads and must be safe for that.
struct TransferPlatform {
    std::function<std::unique_ptr<IHttpSession>()> newHttpSession;  // one per transfer object
    ISignatureVerifier* verifier = nullptr;  // not owned; null: nothing verifies, nothing opens
    ILauncher* launcher = nullptr;           // not owned; null: nothing is opened
};

}  // namespace plovermist
