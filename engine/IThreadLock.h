#pragma once

namespace plovermist {

// A lock around the few fields that a worker shares with other threads.
class IThreadLock {
public:
    virtual void Lock() = 0;
    virtual void Unlock() = 0;

protected:
    ~IThreadLock() = default;
};

}  // namespace plovermist
