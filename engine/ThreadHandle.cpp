/*
 * Tracks a worker's end through a flag that a mutex and condition variable guard, so the owner can
 * wait with a time-out; Join and the destructor wait for the thread itself.
 */
#include "engine/ThreadHandle.h"

#include <chrono>
#include <functional>

#include "engine/IServiceThread.h"

namespace plovermist {

ThreadHandle::~ThreadHandle() {
    Join();
}

void ThreadHandle::Adopt(std::thread t) {
    thread = std::move(t);
    // The hash is cut to 32 bits, so two threads may share an id.
    id = static_cast<std::uint32_t>(std::hash<std::thread::id>{}(thread.get_id()));
}

bool ThreadHandle::WaitEnded(std::uint32_t timeoutMs) {
    std::unique_lock guard(endedMutex);
    auto hasEnded = [this] { return ended.load(std::memory_order_acquire); };
    if (timeoutMs == INFINITE) {
        // The predicate catches spurious wake-ups and a MarkEnded that came before the wait began.
        endedChanged.wait(guard, hasEnded);
        return true;
    }
    return endedChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs), hasEnded);
}

void ThreadHandle::MarkEnded() {
    {
        std::lock_guard guard(endedMutex);
        // Stored under the mutex so that a waiter cannot test the flag and then miss the
        // notification.
        ended.store(true, std::memory_order_release);
    }
    endedChanged.notify_all();
}

void ThreadHandle::Join() {
    if (thread.joinable()) {
        thread.join();
    }
}

}  // namespace plovermist
