#include "engine/CServiceThread.h"

#include <system_error>
#include <thread>

#include "engine/ThreadStartBlock.h"

namespace plovermist {

unsigned ServiceThreadProc(ThreadStartBlock* block) {
    CServiceThread* self = block->thread;
    ThreadHandle* handle = block->handle;
    // The C library's generator is shared by all threads here and no hook draws random numbers,
    // so the thread does not reseed it.
    bool started = false;
    try {
        started = self->OnThreadBegin();
    } catch (...) {
        started = false;
    }
    block->started = started;
    block->readyEvent.release();  // from here on the block may be gone

    if (started) {
        while (self->keepRunning.load(std::memory_order_acquire) && !handle->IsKilled()) {
            try {
                if (!self->RunOnce()) {
                    break;
                }
            } catch (...) {
                // A worker catches its own failures; one that escapes only costs this step.
            }
        }
    }
    if (!handle->IsKilled()) {
        try {
            self->OnThreadEnd();
        } catch (...) {
        }
    }
    handle->MarkEnded();
    return 0;
}

CServiceThread::~CServiceThread() {
    StopThread(INFINITE);
    JoinKilledThreads();
}

bool CServiceThread::IsActive() {
    return threadHandle != nullptr && !threadHandle->HasEnded();
}

bool CServiceThread::Start() {
    if (IsActive()) {
        return false;
    }
    CloseHandle();
    JoinKilledThreads();

    ThreadStartBlock block;
    block.thread = this;
    auto handle = std::make_unique<ThreadHandle>();
    block.handle = handle.get();

    keepRunning.store(true, std::memory_order_release);
    try {
        handle->Adopt(std::thread(ServiceThreadProc, &block));
    } catch (const std::system_error&) {
        return false;
    }
    threadId = handle->Id();
    threadHandle = std::move(handle);

    block.readyEvent.acquire();
    if (block.started) {
        return true;
    }
    Stop(INFINITE);
    return false;
}

bool CServiceThread::Stop(std::uint32_t timeoutMs) {
    if (!StopThread(timeoutMs)) {
        return false;
    }
    if (timeoutMs == INFINITE) {
        JoinKilledThreads();
    }
    return true;
}

bool CServiceThread::Kill(std::uint32_t /*exitCode: no thread sets one here*/) {
    if (IsActive()) {
        threadHandle->MarkKilled();
        OnStopRequested();
        killedThreads.push_back(std::move(threadHandle));
    }
    CloseHandle();
    return true;
}

bool CServiceThread::StopThread(std::uint32_t timeoutMs) {
    if (IsActive()) {
        keepRunning.store(false, std::memory_order_release);
        OnStopRequested();
        if (!threadHandle->WaitEnded(timeoutMs)) {
            return false;
        }
    }
    CloseHandle();
    return true;
}

void CServiceThread::CloseHandle() {
    threadHandle.reset();  // joins; the thread has ended or is about to return
    threadId = 0;
}

void CServiceThread::JoinKilledThreads() {
    killedThreads.clear();
}

}  // namespace plovermist
