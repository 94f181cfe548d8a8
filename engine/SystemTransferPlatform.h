#pragma once

#include "engine/TransferPlatform.h"
#include "platform/http/HttpSessionOptions.h"
#include "platform/launch/DesktopLauncher.h"
#include "platform/signature/Ed25519Verifier.h"

namespace plovermist {

// The product's platform for transfers: libcurl sessions, the trusted publishers' keys from the
// trust directory, and the desktop launcher. Must outlive every service that uses it.
class SystemTransferPlatform {
public:
    // `openFiles` false: finished files are neither verified nor opened.
    explicit SystemTransferPlatform(bool openFiles = true,
                                    const HttpSessionOptions& options = HttpSessionOptions{});
    SystemTransferPlatform(const SystemTransferPlatform&) = delete;
    SystemTransferPlatform& operator=(const SystemTransferPlatform&) = delete;

    const TransferPlatform& Get() const { return platform; }

private:
    Ed25519Verifier verifier;
    DesktopLauncher launcher;
    TransferPlatform platform;  // points at the two above
};

}  // namespace plovermist
