#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace plovermist::test {

// A door that threads wait at until a test opens it. Once open it stays open.
class Gate {
public:
    void Open() {
        {
            std::lock_guard guard(mutex);
            open = true;
        }
        changed.notify_all();
    }

    void Wait() {
        std::unique_lock guard(mutex);
        changed.wait(guard, [this] { return open; });
    }

    // For tests that must not hang when a fault keeps the door shut.
    bool WaitFor(std::chrono::milliseconds limit) {
        std::unique_lock guard(mutex);
        return changed.wait_for(guard, limit, [this] { return open; });
    }

    bool IsOpen() {
        std::lock_guard guard(mutex);
        return open;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
};

}  // namespace plovermist::test
