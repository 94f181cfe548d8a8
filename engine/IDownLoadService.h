#pragma once

#include <cstdint>

#include "engine/DownLoadRequest.h"
#include "engine/IUnknownEx.h"

namespace plovermist {

class IDownLoadService : public IUnknownEx {
public:
    // AddMission's answer for a URL that an active mission already has.
    static constexpr std::uint32_t kDuplicate = 0xFFFF;

    virtual std::int32_t GetMissionCount() = 0;
    virtual bool BindObserver(IUnknownEx* host) = 0;
    // The new mission's id; 0 when no mission could be made; kDuplicate for a held URL.
    virtual std::uint32_t AddMission(std::int32_t kind, const DownLoadRequest* request) = 0;
};

}  // namespace plovermist
