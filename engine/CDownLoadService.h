#pragma once

#include <cstdint>

#include "engine/CArrayTemplate.h"
#include "engine/CDownLoadMission.h"
#include "engine/IDownLoadMissionSink.h"
#include "engine/IDownLoadObserver.h"
#include "engine/IDownLoadService.h"
#include "engine/TransferPlatform.h"

namespace plovermist {

// The front of the download engine. Owns every mission: the active ones (started and not
// stopped, in adding order, finished and failed ones included) and the free ones (stopped, kept
// for reuse, last in first out). Refuses a URL that an active mission already has and numbers
// accepted missions 1, 2, 3, ... It has no lock: every call comes from one thread, and workers
// never touch it.
class CDownLoadService final : public IDownLoadService, public IDownLoadMissionSink {
public:
    static constexpr Guid kServiceGuid{
        0xE0B37184, 0x6FBE, 0x44AC, {0xA4, 0x83, 0xAB, 0xA6, 0x89, 0x9B, 0x33, 0xD4}};
    static constexpr std::uint8_t kServiceMajor = 3;
    static constexpr Guid kUnknownGuid{
        0x5FEEC21E, 0xDBF3, 0x46F0, {0x9F, 0x57, 0xD1, 0xCD, 0x71, 0x1C, 0x46, 0xDE}};
    static constexpr std::uint8_t kUnknownMajor = 1;

    explicit CDownLoadService(const TransferPlatform& platform);
    // Stops each active worker in list order, without limit, and deletes every mission.
    ~CDownLoadService() override;
    CDownLoadService(const CDownLoadService&) = delete;
    CDownLoadService& operator=(const CDownLoadService&) = delete;

    void Release() override;
    IUnknownEx* QueryInterface(const Guid& guid, std::uint32_t version) override;
    std::int32_t GetMissionCount() override;
    bool BindObserver(IUnknownEx* host) override;
    std::uint32_t AddMission(std::int32_t kind, const DownLoadRequest* request) override;

    // Whether this object is still a live service; Release destroys only such an object.
    bool IsValidInstance() const;
    // The active mission at `index`; null at or above the count; a negative index raises
    // InvalidArgException.
    CDownLoadMission* GetMissionAt(std::int32_t index);

    void OnMissionEnded(enDownLoadResult result, CDownLoadMission* mission) override;

    IDownLoadObserver* Observer() const { return observer; }

private:
    static constexpr std::uint32_t kLiveTag = 0x504C5653;  // set while the object lives

    std::uint32_t liveTag = kLiveTag;
    TransferPlatform platform;              // handed to every new mission
    std::int32_t lastMissionId = 0;         // id of the most recently started mission
    IDownLoadObserver* observer = nullptr;  // set by BindObserver; never called, not owned
    CArrayTemplate<CDownLoadMission*, CDownLoadMission* const&> activeMissions;
    CArrayTemplate<CDownLoadMission*, CDownLoadMission* const&> freeMissions;
};

}  // namespace plovermist
