#include "engine/CDownLoadMission.h"

#include "engine/FixedText.h"
#include "platform/files/FileSystem.h"

namespace plovermist {

CDownLoadMission::CDownLoadMission(IDownLoadMissionSink* s, const TransferPlatform& platform)
    : request(DownLoadRequest::Zeroed()), sink(s), thread(platform) {
    thread.SetRequest(&request);
}

bool CDownLoadMission::Start(std::int32_t id, std::int32_t kind, const DownLoadRequest& r) {
    missionId = id;
    missionKind = kind;
    request = r;
    if (request.localDir[0] == '\0') {
        // A directory too long for the field stays empty, and the transfer refuses it.
        if (const auto cwd = FileSystem::CurrentDirectory(); cwd && cwd->size() < 260) {
            CopyText(request.localDir, *cwd);
        }
    }
    thread.Start();
    return true;
}

void CDownLoadMission::Stop() {
    thread.Stop(INFINITE);
    if (sink != nullptr) {
        sink->OnMissionEnded(DownLoadResult_Stopped, this);
    }
}

}  // namespace plovermist
