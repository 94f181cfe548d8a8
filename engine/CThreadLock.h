#pragma once

#include <mutex>

#include "engine/IThreadLock.h"

namespace plovermist {

// Re-entrant for the thread that holds it. Guards short sections only: nothing blocks while
// holding it. The lowercase pair makes it usable with std::lock_guard.
class CThreadLock final : public IThreadLock {
public:
    CThreadLock() = default;
    CThreadLock(const CThreadLock&) = delete;
    CThreadLock& operator=(const CThreadLock&) = delete;

    void Lock() override { criticalSection.lock(); }
    void Unlock() override { criticalSection.unlock(); }

    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    std::recursive_mutex criticalSection;
};

}  // namespace plovermist
