/*
 * Builds the platform record; the session factory captures a copy of the options, so each session
 * gets them as they were at construction.
 */
#include "engine/SystemTransferPlatform.h"

#include "platform/http/MakeCurlHttpSession.h"

namespace plovermist {

SystemTransferPlatform::SystemTransferPlatform(bool openFiles, const HttpSessionOptions& options) {
    platform.newHttpSession = [options] { return MakeCurlHttpSession(options); };
    // Left null, the two pointers switch off verifying and opening.
    if (openFiles) {
        platform.verifier = &verifier;
        platform.launcher = &launcher;
    }
}

}  // namespace plovermist
