#pragma once

#include <cstdint>

#include "engine/CDownLoadThread.h"
#include "engine/DownLoadRequest.h"
#include "engine/IDownLoadMissionSink.h"
#include "engine/TransferPlatform.h"

namespace plovermist {

// One queued download: its own copy of the request, the id and kind the service gave it, and
// the transfer that runs on a worker thread of its own. Whoever deletes a mission stops its
// thread first; destruction does not tell the sink.
class CDownLoadMission {
public:
    CDownLoadMission(IDownLoadMissionSink* sink, const TransferPlatform& platform);
    virtual ~CDownLoadMission() = default;
    CDownLoadMission(const CDownLoadMission&) = delete;
    CDownLoadMission& operator=(const CDownLoadMission&) = delete;

    // Copies the whole record, fills an empty localDir with the current directory, starts the
    // transfer. Always answers true, also when the thread could not be started.
    bool Start(std::int32_t id, std::int32_t kind, const DownLoadRequest& request);
    // Stops the transfer without a time limit, then tells the sink. Not on the worker thread.
    virtual void Stop();

    std::int32_t MissionId() const { return missionId; }
    std::int32_t MissionKind() const { return missionKind; }
    const DownLoadRequest& Request() const { return request; }
    // The worker never reads the flag, so it may change while the transfer runs.
    void RaiseFlag() { request.flag = 1; }
    CDownLoadThread& Thread() { return thread; }

private:
    std::int32_t missionId = 0;    // the id given at the last Start; 0 before
    std::int32_t missionKind = 0;  // the kind given at the last Start; nothing reads it
    DownLoadRequest request;       // written only by Start, before the worker runs
    IDownLoadMissionSink* sink;    // the service that made the mission; not owned
    CDownLoadThread thread;        // points at `request` for its whole life
};

}  // namespace plovermist
