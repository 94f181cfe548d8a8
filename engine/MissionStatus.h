#pragma once

#include <cstdint>

namespace plovermist {

enum MissionStatus : std::uint32_t {
    StatusIdle = 0,          // the thread object is built
    StatusConnecting = 1,    // a step is about to connect
    StatusTransferring = 2,  // a block, the first one included, is in the temporary file
    StatusFinished = 3,      // the file has been moved into place
    StatusFailed = 4,        // a step failed; errorCode says how
};

}  // namespace plovermist
