#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace plovermist {

// Owns one worker's std::thread and what the owner needs to know about it.
//
// Invariants: `ended` turns true exactly once, as the last thing the thread procedure does, and
// never turns back; after it is true the thread only returns, so Join() completes at once.
// `killed` is set by the owner only; a thread that finds it set skips its end hook. The thread is
// always joined before the handle is destroyed, so the procedure may use the handle to its end.
class ThreadHandle {
public:
    ThreadHandle() = default;
    ~ThreadHandle();
    ThreadHandle(const ThreadHandle&) = delete;
    ThreadHandle& operator=(const ThreadHandle&) = delete;

    // Takes the thread that runs the procedure for this handle. Called once.
    void Adopt(std::thread thread);

    // The identifier that stands for the platform's 32-bit thread id; informational only.
    std::uint32_t Id() const { return id; }

    bool HasEnded() const { return ended.load(std::memory_order_acquire); }

    // Waits until the thread procedure has finished or the time has run out; true when it has
    // finished. INFINITE waits without limit.
    bool WaitEnded(std::uint32_t timeoutMs);

    // Called by the thread procedure as its very last step.
    void MarkEnded();

    void MarkKilled() { killed.store(true, std::memory_order_release); }
    bool IsKilled() const { return killed.load(std::memory_order_acquire); }

    // Waits for the thread itself to finish, however long its current step takes.
    void Join();

private:
    std::thread thread;              // the worker; joinable until Join()
    std::uint32_t id = 0;            // derived from the thread's id at Adopt()
    std::atomic<bool> ended{false};  // see the invariants above
    std::atomic<bool> killed{false};
    std::mutex endedMutex;  // pairs with endedChanged for the timed wait
    std::condition_variable endedChanged;
};

}  // namespace plovermist
