#pragma once

#include <semaphore>

namespace plovermist {

class CServiceThread;
class ThreadHandle;

// What Start hands to the new thread. It lives in Start's stack frame and is valid only until the
// new thread signals readyEvent; the thread copies what it needs before that.
struct ThreadStartBlock {
    bool started = false;                 // OnThreadBegin's result, written by the new thread
    std::binary_semaphore readyEvent{0};  // auto-reset: released once by the new thread
    CServiceThread* thread = nullptr;     // whose hooks the thread runs
    ThreadHandle* handle = nullptr;       // where the thread reports its end and a kill
};

}  // namespace plovermist
