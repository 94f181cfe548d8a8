#pragma once

#include <memory>

#include "platform/http/HttpSessionOptions.h"
#include "platform/http/IHttpSession.h"

namespace plovermist {

// A new HTTP session over libcurl. Raises HttpError when libcurl cannot start.
std::unique_ptr<IHttpSession> MakeCurlHttpSession(const HttpSessionOptions& options = {});

}  // namespace plovermist
