#include "engine/CDownLoadService.h"

#include <cstring>
#include <new>

namespace plovermist {
namespace {

bool Matches(std::uint32_t version, std::uint8_t major) {
    const auto family = static_cast<std::uint8_t>(version >> 24);
    const auto requestedMajor = static_cast<std::uint8_t>(version >> 16);
    const auto requestedMinor = static_cast<std::uint8_t>(version >> 8);
    constexpr std::uint8_t kFamily = 8;
    constexpr std::uint8_t kMinor = 1;
    return family == kFamily && requestedMajor == major && requestedMinor <= kMinor;
}

}  // namespace

CDownLoadService::CDownLoadService(const TransferPlatform& p) : platform(p) {}

CDownLoadService::~CDownLoadService() {
    for (std::int32_t i = 0; i < activeMissions.GetCount(); ++i) {
        CDownLoadMission* mission = activeMissions.GetAt(i);
        mission->Thread().Stop(INFINITE);
        try {
            delete mission;
        } catch (...) {
        }
    }
    for (std::int32_t i = 0; i < freeMissions.GetCount(); ++i) {
        try {
            delete freeMissions.GetAt(i);
        } catch (...) {
        }
    }
    activeMissions.RemoveAll();
    freeMissions.RemoveAll();
    freeMissions.FreeStorage();
    activeMissions.FreeStorage();
    liveTag = 0;
}

void CDownLoadService::Release() {
    if (IsValidInstance()) {
        delete this;
    }
}

bool CDownLoadService::IsValidInstance() const {
    return liveTag == kLiveTag;
}

IUnknownEx* CDownLoadService::QueryInterface(const Guid& guid, std::uint32_t version) {
    if (guid == kServiceGuid && Matches(version, kServiceMajor)) {
        return static_cast<IDownLoadService*>(this);
    }
    if (guid == kUnknownGuid && Matches(version, kUnknownMajor)) {
        return static_cast<IDownLoadService*>(this);
    }
    return nullptr;
}

std::int32_t CDownLoadService::GetMissionCount() {
    return activeMissions.GetCount();
}

bool CDownLoadService::BindObserver(IUnknownEx* host) {
    if (host == nullptr) {
        observer = nullptr;
        return false;
    }
    observer = dynamic_cast<IDownLoadObserver*>(
        host->QueryInterface(IDownLoadObserver::kGuid, IDownLoadObserver::kVersion));
    return observer != nullptr;
}

std::uint32_t CDownLoadService::AddMission(std::int32_t kind, const DownLoadRequest* request) {
    if (request == nullptr) {
        return 0;
    }
    for (std::int32_t i = 0; i < activeMissions.GetCount(); ++i) {
        CDownLoadMission* held = activeMissions.GetAt(i);
        if (std::strcmp(held->Request().url, request->url) == 0) {
            if (request->flag == 1) {
                held->RaiseFlag();
            }
            return kDuplicate;
        }
    }

    CDownLoadMission* mission = nullptr;
    if (freeMissions.GetCount() > 0) {
        mission = freeMissions.GetAt(freeMissions.GetCount() - 1);
        freeMissions.RemoveAt(freeMissions.GetCount() - 1);
    } else {
        try {
            mission = new CDownLoadMission(this, platform);
        } catch (...) {
            return 0;
        }
    }
    activeMissions.Append(mission);

    ++lastMissionId;
    // An id equal to the duplicate answer would read as a refusal; it is never given.
    if (static_cast<std::uint32_t>(lastMissionId) == kDuplicate) {
        ++lastMissionId;
    }
    mission->Start(lastMissionId, kind, *request);
    return static_cast<std::uint32_t>(mission->MissionId());
}

CDownLoadMission* CDownLoadService::GetMissionAt(std::int32_t index) {
    if (index < 0) {
        throw InvalidArgException("GetMissionAt: negative index");
    }
    if (index >= activeMissions.GetCount()) {
        return nullptr;
    }
    return activeMissions.GetAt(index);
}

void CDownLoadService::OnMissionEnded(enDownLoadResult /*result*/, CDownLoadMission* mission) {
    for (std::int32_t i = 0; i < activeMissions.GetCount(); ++i) {
        if (activeMissions.GetAt(i) == mission) {
            activeMissions.RemoveAt(i);
            freeMissions.Append(mission);
            return;
        }
    }
}

}  // namespace plovermist
