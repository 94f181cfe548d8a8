#pragma once

#include <cstdint>

namespace plovermist {

// How a transfer failed. Raised as an exception value inside a step and stored as errorCode.
enum enDownLoadResult : std::int32_t {
    DownLoadResult_None = 0,           // no failure yet
    DownLoadResult_TransferError = 1,  // a later block failed in the network or on the disk
    DownLoadResult_FileError = 2,      // the finished file could not be moved into place
    DownLoadResult_ConnectError = 3,   // no usable answer, or the temporary file not created
    DownLoadResult_Stopped = 4,        // reported by a stopped mission, never stored
};

}  // namespace plovermist
