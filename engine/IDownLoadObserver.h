#pragma once

#include "engine/Guid.h"
#include "engine/IUnknownEx.h"

namespace plovermist {

// What a host offers the service as an observer; the service only keeps the pointer.
class IDownLoadObserver : public IUnknownEx {
public:
    static constexpr Guid kGuid{
        0xB339B588, 0xD328, 0x4482, {0x96, 0xDE, 0xC4, 0x12, 0xDD, 0x78, 0x81, 0xEC}};
    static constexpr std::uint32_t kVersion = 0x08010100;  // 8.1.1
};

}  // namespace plovermist
