/*
 * Builds a CurlHttpSession and hands it out as an IHttpSession owned by the caller.
 */
#include "platform/http/MakeCurlHttpSession.h"

#include "platform/http/CurlHttpSession.h"

namespace plovermist {

std::unique_ptr<IHttpSession> MakeCurlHttpSession(const HttpSessionOptions& options) {
    return std::make_unique<CurlHttpSession>(options);
}

}  // namespace plovermist
