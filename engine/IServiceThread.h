#pragma once

#include <cstdint>

namespace plovermist {

// Waits without limit when passed as a time-out.
inline constexpr std::uint32_t INFINITE = 0xFFFFFFFFu;

class IServiceThread {
public:
    virtual ~IServiceThread() = default;

    virtual bool IsActive() = 0;
    virtual bool Start() = 0;
    virtual bool Stop(std::uint32_t timeoutMs) = 0;
    virtual bool Kill(std::uint32_t exitCode) = 0;
};

}  // namespace plovermist
