#pragma once

#include "engine/enDownLoadResult.h"

namespace plovermist {

class CDownLoadMission;

// Told by a mission when it has been stopped; the service implements it.
class IDownLoadMissionSink {
public:
    virtual void OnMissionEnded(enDownLoadResult result, CDownLoadMission* mission) = 0;

protected:
    ~IDownLoadMissionSink() = default;
};

}  // namespace plovermist
