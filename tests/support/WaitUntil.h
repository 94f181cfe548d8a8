#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace plovermist::test {

// Waits for a condition that no event announces (a thread's last instructions after its final
// hook); gives up after the limit so that a fault fails the test instead of hanging it.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

}  // namespace plovermist::test
