#pragma once

namespace plovermist {

// Initialises libcurl once per process, before the first handle is made. Safe from any thread.
void InitCurlLibraryOnce();

}  // namespace plovermist
